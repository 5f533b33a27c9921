#pragma once

// Opening a project in a test's main window, as the user's choice of a file does.

#include "interface/shell/MainWindow.h"

#include "support/ModalResponder.h"

#include <QString>

#include <boost/filesystem/path.hpp>

// A path as the window's file dialogs give it.
inline QString q(const boost::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

// Opens the project file; the loading dialog goes by itself.
inline void openProject(MainWindow& window, const boost::filesystem::path& file) {
    ModalResponder responder;
    responder.leaveAlone("LoadingDialog");
    window.openProjectFile(q(file));
}
