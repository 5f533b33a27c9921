#pragma once

#include <QString>

// Why the application's settings store would not be the test's own: an empty text when QSettings (of the
// application's organisation and name) keeps its file under the test's HOME or XDG_CONFIG_HOME, and that
// HOME is not the account's real home folder (cmake/run-isolated.sh gives each test a fresh one).
QString settingsIsolationProblem();
