/*
 * Compares the path QSettings would use with HOME, XDG_CONFIG_HOME and the account's home folder,
 * and returns the first problem as text.
 */
#include "support/SettingsLocation.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <pwd.h>
#include <unistd.h>

namespace {

QString canonical(const QString& path) {
    // canonicalFilePath() is empty for a path that does not exist, such as a settings file not
    // written yet.
    const QString existing = QFileInfo(path).canonicalFilePath();
    return existing.isEmpty() ? QDir::cleanPath(path) : existing;
}

bool isInside(const QString& path, const QString& folder) {
    // The added slash keeps /tmp/home2/a from counting as inside /tmp/home.
    return !folder.isEmpty() && canonical(path).startsWith(canonical(folder) + "/");
}

} // namespace

QString settingsIsolationProblem() {
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty()) {
        return "HOME is not set";
    }
    // getpwuid() reads the account database, so a changed HOME does not affect it.
    if (const passwd* account = getpwuid(getuid());
        account && account->pw_dir && canonical(home) == canonical(QString::fromLocal8Bit(account->pw_dir))) {
        return "HOME is the account's real home folder " + home +
               "; run GUI tests through ctest or cmake/run-isolated.sh";
    }
    const QString file = QSettings().fileName();
    if (!isInside(file, home) && !isInside(file, qEnvironmentVariable("XDG_CONFIG_HOME"))) {
        return "the settings file " + file + " lies outside the test's HOME " + home;
    }
    return QString();
}
