// The main function of GUI test programs: one QApplication for all the cases (on the platform the test
// runner chose, offscreen or a virtual X server), with the GUI program's identity, only when the settings
// store is the test's own, and with a guard against modal dialogs that nobody answers.

#include "core/WorkerThreads.h"
#include "support/GuiTestApplication.h"
#include "support/ModalResponder.h"
#include "support/SettingsLocation.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

// Weak, so that a test program's own definition replaces it.
__attribute__((weak)) std::unique_ptr<QApplication> createGuiTestApplication(int& argc, char** argv) {
    return std::make_unique<QApplication>(argc, argv);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const std::unique_ptr<QApplication> application = createGuiTestApplication(argc, argv);
    QApplication::setOrganizationName("Tarvesk");
    QApplication::setApplicationName("Quillon");
    const QString problem = settingsIsolationProblem();
    if (!problem.isEmpty()) {
        std::cerr << "Refusing to run GUI tests: " << problem.toStdString() << "\n";
        return 1;
    }
    // A dialog nobody answers fails its test, naming it, instead of hanging it until the runner's timeout.
    const UnattendedDialogGuard unattendedDialogs;
    const int status = RUN_ALL_TESTS();
    // No thread of the widgets under test may run past the application object.
    joinWorkerThreads(std::chrono::minutes(1));
    return status;
}
