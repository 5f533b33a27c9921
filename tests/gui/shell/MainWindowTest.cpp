// The main window: form, menus, tabs, splitter, title and the GPU check at the end of construction.

#include "interface/shell/MainWindow.h"
#include "interface/shell/AdvancedSettingsDialog.h"
#include "interface/shell/GpuDevices.h"
#include "interface/shell/StartUp.h"

#include "widgets/WorldAccessor.h"

#include "UrlCatcher.h"

#include "support/ModalResponder.h"
#include "support/Screenshot.h"

#include <QApplication>
#include <QFile>
#include <QMenuBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The notes of this version count as seen: showing the window opens no history.
std::unique_ptr<MainWindow> buildWindow() {
    QSettings().setValue("version", quillonVersionText);
    return std::make_unique<MainWindow>(QUILLON_RESOURCES_DIR);
}

QStringList menuTitles(const MainWindow& window) {
    QStringList titles;
    for (QAction* action : window.menuBar()->actions()) {
        titles << action->text();
    }
    return titles;
}

// 8ull << 30 is 8589934592. The suffix makes the shift 64 bits wide; in a 32-bit int it would
// overflow.
const GpuDeviceInfo card{"Test card", 8ull << 30};

} // namespace

TEST(MainWindow, FormMenusTabsAndTitle) {
    // The GPU check runs inside the window's constructor, so the device list has to be replaced
    // before buildWindow(). With no device and no stored ids the check opens no box that would
    // hold up the test.
    ScopedGpuDevices noGpu({});
    // The program's look: its icon and dark style sheet.
    applyLookAndFeel(*qApp);
    EXPECT_TRUE(qApp->styleSheet().contains("QTabBar::tab"));
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    const auto window = buildWindow();
    EXPECT_EQ(window->windowTitle(), "Quillon 1.4.11");

    auto* tabs = window->findChild<QTabWidget*>("tabWidget");
    ASSERT_NE(tabs, nullptr);
    // The object names and the tab texts pair up by index, which fixes the order of the tabs as
    // well.
    const QStringList names = {"projectSelectionTab", "spectrumTab", "viewer3dTab", "projectionTab",
                               "reconstructionTab"};
    const QStringList texts = {"Project", "Spectrum", "Viewer 3d", "Projections", "Reconstruction"};
    ASSERT_EQ(tabs->count(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(tabs->widget(i)->objectName(), names[i]);
        EXPECT_EQ(tabs->tabText(i), texts[i]);
        EXPECT_FALSE(tabs->tabIcon(i).isNull()) << texts[i].toStdString();
    }
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(tabs->tabToolTip(0), "Manage Quillon projects");
    // The first action of the menu bar has no text, hence the empty title before "File".
    EXPECT_EQ(menuTitles(*window), QStringList({"", "File", "Settings", "Tools", "Help"}));

    auto* languages = window->findChild<QMenu*>("menuLanguages");
    ASSERT_NE(languages, nullptr);
    ASSERT_EQ(languages->actions().size(), 1);
    EXPECT_EQ(languages->actions()[0]->text(), "english");
    EXPECT_TRUE(languages->actions()[0]->isChecked());

    // The help entries go through the signal hub to the manuals. Without groff no manual was built: each entry
    // then warns first.
    QSignalSpy quickStart(WorldAccessor::instance(), &WorldAccessor::onOpenQuickStartup);
    // A spy counts from its construction on, so both exist before the actions are triggered.
    QSignalSpy manual(WorldAccessor::instance(), &WorldAccessor::onOpenDocumentation);
    {
        UrlCatcher desktop;
        ModalResponder responder;
        // The quick start file stands for both manuals: if it is missing, two presses are queued,
        // one for each entry. They are queued before the triggers because a modal box keeps
        // trigger() from returning until it is answered.
        if (!QFile::exists(QUILLON_RESOURCES_DIR "/doc/QuickStart_en.pdf")) {
            responder.press(QDialogButtonBox::Ok).press(QDialogButtonBox::Ok);
        }
        window->findChild<QAction*>("actionQuick_Start_Guide")->trigger();
        window->findChild<QAction*>("actionUser_Manual")->trigger();
        ASSERT_EQ(desktop.opened.size(), 2u);
        // The addresses are caught in the order of the two triggers: the guide first, the manual
        // second.
        EXPECT_TRUE(desktop.opened[0].endsWith("/doc/QuickStart_en.pdf"));
        EXPECT_TRUE(desktop.opened[1].endsWith("/doc/Documentation_en.pdf"));
    }
    EXPECT_EQ(quickStart.count(), 1);
    EXPECT_EQ(manual.count(), 1);

    {
        // The about entry runs the about box modally.
        ModalResponder responder;
        // The press has to be queued first: trigger() comes back only when the box has closed.
        responder.press(QDialogButtonBox::Ok);
        window->findChild<QAction*>("actionAbout")->trigger();
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(responder.seen()[0].className, "AboutWidget");
    }

    // Without a project only the project tab is usable.
    EXPECT_TRUE(tabs->isTabEnabled(0));
    for (int i = 1; i < 5; ++i) {
        EXPECT_FALSE(tabs->isTabEnabled(i));
    }
    EXPECT_FALSE(window->findChild<QWidget*>("sceneWidget")->isEnabled());
    // Enabling opens all five tabs, and disabling again must spare the project tab at index 0,
    // since a project can be opened from there.
    window->setTabsEnabled(true);
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(tabs->isTabEnabled(i));
    }
    window->setTabsEnabled(false);
    EXPECT_TRUE(tabs->isTabEnabled(0));

    window->show();
    const QImage shot = saveScreenshot(window.get(), "main-window");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    EXPECT_TRUE(childDiffersFromBackground(shot, window.get(), window->menuBar()));
    EXPECT_TRUE(childDiffersFromBackground(shot, window.get(), tabs->tabBar()));
}

TEST(MainWindow, SplitterDefaultAndStoredState) {
    ScopedGpuDevices noGpu({});
    // A state left by an earlier window would replace the default layout that is measured first.
    QSettings().remove("leftPanelSplitter");
    QList<int> stored;
    {
        const auto window = buildWindow();
        auto* splitter = window->findChild<QSplitter*>("splitter");
        window->resize(1600, 1000);
        window->show();
        // {640, width - 640}: the scene editor keeps its 640 pixels, the tabs take what the frame leaves.
        EXPECT_EQ(splitter->sizes().value(0), 640);
        // The handle lies between the two panels and belongs to neither size. With a splitter 1600
        // wide and a handle of 6, the tabs would get 1600 - 640 - 6 = 954.
        EXPECT_EQ(splitter->sizes().value(1), splitter->width() - 640 - splitter->handleWidth());
        window->resize(1400, 700);
        QApplication::processEvents();
        // QSplitter fits the requested sizes to the space it has, so the test keeps what sizes()
        // reports and not the pair it asked for. The first window is destroyed at the end of this
        // scope, and the settings alone carry the layout to the next one.
        splitter->setSizes({300, 1000});
        stored = splitter->sizes();
    }
    EXPECT_TRUE(QSettings().contains("leftPanelSplitter"));
    const auto window = buildWindow();
    // The second window gets the size the first had when its panels were read; at another width
    // the stored state would be spread differently and the sizes could not match.
    window->resize(1400, 700);
    window->show();
    EXPECT_EQ(window->findChild<QSplitter*>("splitter")->sizes(), stored);
}

TEST(MainWindow, GpuCheckAtStart) {
    struct Case {
        const char* name;
        std::vector<GpuDeviceInfo> devices;
        const char* storedIds; // nullptr: no "GPUids" key
        const char* boxTitle;  // nullptr: no box
    };
    // A missing key and an empty string are different cases: without the key a device is offered,
    // while a stored empty choice is respected. Ids count from 0, so two devices cover "0 1" but
    // not "0 2", where 2 is missing.
    const Case cases[] = {
        {"first start with one device", {card}, nullptr, "Compatible GPU detected"},
        {"stored empty choice", {card}, "", nullptr},
        {"no device, no ids", {}, nullptr, nullptr},
        {"stored 0 2 with two devices", {card, card}, "0 2", "GPU not found"},
        {"stored 0 1 with two devices", {card, card}, "0 1", nullptr},
        {"stored 0 without any device", {}, "0", "GPU not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSettings settings;
        // Removes the previous case's "GPUids", which would turn "no key" into a stored choice. It
        // also removes the version, which buildWindow() writes again.
        settings.clear();
        if (c.storedIds != nullptr) {
            settings.setValue("GPUids", c.storedIds);
        }
        settings.sync();
        // The devices and the queued presses must be in place before the window is built: its
        // constructor runs the check and the boxes, and would wait for an answer.
        ScopedGpuDevices devices(c.devices);
        ModalResponder responder;
        if (c.boxTitle != nullptr) {
            responder.press(QDialogButtonBox::Ok);
            // Then the advanced settings dialog opens on its own.
            responder.press(QDialogButtonBox::Close);
        }
        const auto window = buildWindow();
        if (c.boxTitle == nullptr) {
            EXPECT_TRUE(responder.seen().empty());
            continue;
        }
        // Fatal on a mismatch, because the next two lines index into the list. The order matters
        // too: the GPU box first, then the settings dialog.
        ASSERT_EQ(responder.seen().size(), 2u);
        EXPECT_EQ(responder.seen()[0].title, c.boxTitle);
        EXPECT_EQ(responder.seen()[1].title, "Advanced settings");
    }
}
