#pragma once

#include <QApplication>

#include <memory>

// The application object of a GUI test program. The default is a plain QApplication; a test program that
// needs the GUI program's own application class (its event handling) defines this function itself.
std::unique_ptr<QApplication> createGuiTestApplication(int& argc, char** argv);
