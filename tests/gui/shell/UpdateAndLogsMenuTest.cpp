// The main window's "Check for updates..." and "Send logs" entries reach the update check and the log
// sending dialog.

#include "interface/shell/GpuDevices.h"
#include "interface/shell/LogSendingDialog.h"
#include "interface/shell/MainWindow.h"
#include "interface/shell/UpdateCheck.h"

#include "support/ModalResponder.h"

#include <QSettings>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

TEST(MainWindowMenus, CheckForUpdatesAndSendLogsOpenTheirDialogs) {
    // The entry uses the tool beside the program; a test never runs a real one.
    if (boost::filesystem::exists(maintenanceToolPath())) {
        GTEST_SKIP() << "a file lies at " << maintenanceToolPath() << ": this test runs no maintenance tool";
    }
    QSettings().remove("logServerHost");
    ScopedGpuDevices noGpu({});
    MainWindow window(QUILLON_RESOURCES_DIR);
    ModalResponder responder;
    // Without a tool the check fails and says so; the window stays open.
    responder.press(QDialogButtonBox::Ok);
    window.findChild<QAction*>("actionCheckForUpdates")->trigger();
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_EQ(responder.seen()[0].title, "Failed to check for new version");

    responder.act([&window](QWidget* dialog) {
        EXPECT_NE(qobject_cast<LogSendingDialog*>(dialog), nullptr);
        EXPECT_EQ(dialog->parentWidget(), &window);
        qobject_cast<QDialog*>(dialog)->reject();
    });
    window.findChild<QAction*>("actionSend_logs")->trigger();
    ASSERT_EQ(responder.seen().size(), 2u);
    EXPECT_EQ(responder.seen()[1].title, "Send logs");
}
