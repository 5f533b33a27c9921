// The shell's tests run inside the GUI program's own application object, so that an exception thrown by an
// event handler meets its report exactly as in the program.

#include "interface/shell/StartUp.h"

#include "support/GuiTestApplication.h"

std::unique_ptr<QApplication> createGuiTestApplication(int& argc, char** argv) {
    return std::make_unique<MyQApplication>(argc, argv);
}
