#pragma once

// Reading a project file without blocking the interface: a LoadWorldWorker runs in its own thread behind the
// modal "Loading project" dialog, whose Cancel takes effect once the file is parsed.

#include "world/World.h"

#include <QFileInfo>
#include <QString>

#include <optional>

class QWidget;

// The World read from projectFile (directories set from resourcesDir and projectDir, initialized), or
// nothing after a failure (logged as "Project loading error: " + message and shown in a "Loading error"
// box parented to `parent`) or a cancel. Returns once the loading thread has ended.
std::optional<World> loadProjectWorld(QWidget* parent, const QFileInfo& projectFile, const QString& resourcesDir,
                                      const QString& projectDir);
