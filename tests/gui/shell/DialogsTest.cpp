// The splash, the about box, the help card and the advanced settings dialog.

#include "interface/shell/AboutWidget.h"
#include "interface/shell/AdvancedSettingsDialog.h"
#include "interface/shell/GpuDevices.h"
#include "interface/shell/HelpWidget.h"
#include "interface/shell/SplashScreenWidget.h"

#include "widgets/SpinBox.h"
#include "world/World.h"

#include "support/Screenshot.h"
#include "support/TypedEntry.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

// Builds the shell's small windows one at a time without the main window, and checks their child
// widgets, found by type or object name, for text, geometry and visibility. Screenshots then show
// that something was really painted, since a widget can report the right text and still be
// invisible on its background. The about box and the advanced settings dialog work with QSettings,
// a store that outlives each widget, so their tests clear it before building anything. The
// settings dialog also edits a World handed to it by pointer, and its tests compare the World with
// the stored values after each input.
TEST(SplashScreen, BarAndVersionPlacesAndClicksDuringLoading) {
    QWidget owner;
    SplashScreenWidget splash(&owner);
    splash.setPixmapAndVersion(":/icons/splashscreen.png", 1, 4, 11);
    ASSERT_EQ(splash.pixmap().size(), QSize(600, 400));
    auto* bar = splash.findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->geometry(), QRect(60, 329, 480, 21));
    auto* version = splash.findChild<QLabel*>();
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), "Version 1.4.11");
    EXPECT_EQ(version->geometry().left(), 0);
    // QRect::right() is left + width - 1, so 0 to 579 is a label 580 px wide, ending 20 px short
    // of the 600 px picture's right edge.
    EXPECT_EQ(version->geometry().right(), 579);
    EXPECT_EQ(version->geometry().top(), 20);

    splash.show();
    splash.setProgress(60);
    EXPECT_EQ(bar->value(), 60);
    const QImage shot = saveScreenshot(&splash, "loading");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    EXPECT_TRUE(childDiffersFromBackground(shot, &splash, version));
    // The filled part of the bar is orange.
    const QColor filled = shot.pixelColor(bar->geometry().left() + 20, bar->geometry().center().y());
    // The sample lies 20 px inside the bar's left end, well within the fill at 60 of 100. Bounds
    // on red and blue, not an exact colour, leave room for a gradient or a shade of the style.
    EXPECT_GT(filled.red(), 180);
    EXPECT_LT(filled.blue(), 120);

    // A click while loading leaves it up; after hideProgress a click closes it.
    QTest::mouseClick(&splash, Qt::LeftButton);
    EXPECT_TRUE(splash.isVisible());
    splash.setProgress(100);
    EXPECT_EQ(bar->value(), bar->maximum());
    splash.hideProgress();
    // This has to come before the closing click: once the splash is hidden, isVisible() is false
    // for its children whatever hideProgress did.
    EXPECT_FALSE(bar->isVisible());
    QTest::mouseClick(&splash, Qt::LeftButton);
    EXPECT_FALSE(splash.isVisible());
}

TEST(AboutBox, VersionBannerAndLinkRowsFromSettings) {
    QSettings().clear();
    {
        // The block destroys this box before the addresses are stored, so the one built afterwards
        // starts from the new settings.
        AboutWidget about(1, 4, 11);
        EXPECT_EQ(about.findChild<QLabel*>("versionLabel")->text(), "1.4.11");
        EXPECT_TRUE(about.isModal());
        EXPECT_TRUE(about.windowFlags().testFlag(Qt::FramelessWindowHint));
        // Shown before the rows are checked, because children of a window not yet shown report
        // isVisible() false and the checks for hidden rows would prove nothing.
        about.show();
        // No address configured: both link rows are hidden.
        EXPECT_FALSE(about.findChild<QLabel*>("techSupportLinkLabel")->isVisible());
        EXPECT_FALSE(about.findChild<QLabel*>("webSiteLabel")->isVisible());
        const QImage shot = saveScreenshot(&about, "without-links");
        EXPECT_TRUE(isNotOneFlatColour(shot));
        EXPECT_TRUE(childDiffersFromBackground(shot, &about, about.findChild<QLabel*>("mainDescriptionLabel")));
        EXPECT_TRUE(childDiffersFromBackground(shot, &about, about.findChild<QLabel*>("versionLabel")));
    }
    QSettings().setValue("supportEmail", "help@example.org");
    QSettings().setValue("productWebSite", "https://example.org/quillon");
    AboutWidget about(1, 4, 11);
    about.show();
    auto* support = about.findChild<QLabel*>("techSupportLinkLabel");
    auto* web = about.findChild<QLabel*>("webSiteLinkLabel");
    EXPECT_TRUE(support->isVisible());
    EXPECT_TRUE(web->isVisible());
    // The two links differ in form: the mail address is both target and text, while the web site
    // shows the product name and keeps its address in the href.
    EXPECT_TRUE(support->text().contains("<a href=\"mailto:help@example.org\">help@example.org</a>"));
    EXPECT_TRUE(web->text().contains("<a href=\"https://example.org/quillon\">Quillon</a>"));
    // With this property on, QLabel opens the link itself and does not emit linkActivated.
    EXPECT_TRUE(support->openExternalLinks());
    const QImage shot = saveScreenshot(&about, "with-links");
    EXPECT_TRUE(childDiffersFromBackground(shot, &about, support));
}

TEST(HelpCard, ContentAndIcon) {
    QWidget owner;
    HelpWidget card(&owner);
    EXPECT_EQ(card.findChild<QLabel*>("titleLabel")->text(), "Getting started");
    card.setContent(":/commonDark/guide.svg", "User manual", "Everything about the simulation settings.", "");
    EXPECT_EQ(card.findChild<QLabel*>("titleLabel")->text(), "User manual");
    EXPECT_EQ(card.findChild<QLabel*>("contentLabel")->text(), "Everything about the simulation settings.");
    // A null pixmap here would mean that the icon resource gave no picture, which the text checks
    // would not notice.
    EXPECT_FALSE(card.findChild<QLabel*>("iconLabel")->pixmap(Qt::ReturnByValue).isNull());
    // Without a link a click does nothing (no handler is asked to open anything).
    QTest::mouseClick(&card, Qt::LeftButton);
    owner.show();
    const QImage shot = saveScreenshot(&card, "card");
    EXPECT_TRUE(childDiffersFromBackground(shot, &card, card.findChild<QLabel*>("titleLabel")));
    EXPECT_TRUE(childDiffersFromBackground(shot, &card, card.findChild<QLabel*>("iconLabel")));
}

// The dialog stores its choices in QSettings as they are made, so each test starts from an empty
// store; otherwise a thread count or GPU choice left by one test would change what the next one
// sees.
class AdvancedSettings : public ::testing::Test {
protected:
    void SetUp() override { QSettings().clear(); }
};

TEST_F(AdvancedSettings, GpuTicksKeepTheirOrderAndMemoryInWholeGiB) {
    const std::uint64_t gib = 1ull << 30;
    // 11.9 GiB tells rounding down from rounding to nearest: the label must read 11, not 12.
    ScopedGpuDevices devices({{"Card A", 8 * gib}, {"Card B", static_cast<std::uint64_t>(11.9 * gib)}});
    World world;
    AdvancedSettingsDialog dialog(&world, nullptr);
    // One unnamed check box per device; the form's own boxes have names.
    QList<QCheckBox*> boxes;
    for (QCheckBox* box : dialog.findChildren<QCheckBox*>()) {
        if (box->objectName().isEmpty()) {
            boxes << box;
        }
    }
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0]->text(), "Card A - 8 GB");
    EXPECT_EQ(boxes[1]->text(), "Card B - 11 GB");

    // Ticked in reverse on purpose: B (index 1) and then A (index 0) must give {1, 0}, the order
    // of the ticks and not of the devices. Unticking B then removes only its own id and leaves
    // {0}.
    boxes[1]->click();
    boxes[0]->click();
    EXPECT_EQ(world.getGPUids(), std::vector<int>({1, 0}));
    // The ids are stored as one space-separated string; trimming keeps the test indifferent to a
    // space at either end.
    EXPECT_EQ(QSettings().value("GPUids").toString().trimmed(), "1 0");
    boxes[1]->click();
    EXPECT_EQ(world.getGPUids(), std::vector<int>({0}));
    EXPECT_EQ(QSettings().value("GPUids").toString().trimmed(), "0");

    dialog.show();
    const QImage shot = saveScreenshot(&dialog, "two-gpus");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    EXPECT_TRUE(childDiffersFromBackground(shot, &dialog, boxes[1]));
    EXPECT_TRUE(childDiffersFromBackground(shot, &dialog, dialog.findChild<QWidget*>("nbCPUSpinBox")));
}

TEST_F(AdvancedSettings, ThreadCountBoundsAndAuto) {
    ScopedGpuDevices noGpu({});
    World world;
    AdvancedSettingsDialog dialog(&world, nullptr);
    auto* threads = dialog.findChild<SpinBox*>("nbCPUSpinBox");
    const int cores = AdvancedSettingsDialog::physicalCoreCount();
    EXPECT_GE(cores, 1);
    EXPECT_EQ(threads->minimum(), 1);
    EXPECT_EQ(threads->maximum(), cores);
    // Showing the World's count stores nothing.
    EXPECT_FALSE(QSettings().contains("Ncpu"));

    // Values out of range are clamped, not refused. With 8 cores, 0 becomes 1 and 13 becomes 8.
    threads->setValue(0);
    EXPECT_EQ(threads->value(), 1);
    threads->setValue(cores + 5);
    EXPECT_EQ(threads->value(), cores);
    threads->setValue(1);
    EXPECT_EQ(world.getNcpu(), 1);
    EXPECT_EQ(QSettings().value("Ncpu").toInt(), 1);

    // Auto goes back to the physical core count and stores it as a number, just as a count set by
    // hand is stored.
    dialog.findChild<QPushButton*>("autoNbCPUPushButton")->click();
    EXPECT_EQ(threads->value(), cores);
    EXPECT_EQ(QSettings().value("Ncpu").toInt(), cores);
}

// Enter hands the typed count to the entry and to the World; no button of the dialog takes it.
TEST_F(AdvancedSettings, EnterKeepsTheTypedThreadCount) {
    ScopedGpuDevices noGpu({});
    const int cores = AdvancedSettingsDialog::physicalCoreCount();
    // With one core, the count typed below would be 0, which is under the entry's minimum of 1.
    if (cores < 2) {
        GTEST_SKIP() << "one core: every count the entry takes is the Auto count";
    }
    World world;
    AdvancedSettingsDialog dialog(&world, nullptr);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* threads = dialog.findChild<SpinBox*>("nbCPUSpinBox");
    // One below the maximum is in range yet differs from what Auto sets, so an Enter that also
    // pressed the Auto button would show up as cores instead of cores - 1.
    const int typed = cores - 1;
    typeIntoEntry(threads, QString::number(typed));
    EXPECT_EQ(threads->value(), typed);
    EXPECT_EQ(world.getNcpu(), typed);
    EXPECT_EQ(QSettings().value("Ncpu").toInt(), typed);
    // Still open: Enter was not taken as a press of Close either.
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(AdvancedSettings, SwitchesWriteTheWorldAndTheSettings) {
    ScopedGpuDevices noGpu({});
    World world;
    AdvancedSettingsDialog dialog(&world, nullptr);
    dialog.show();
    // The highlight row is never shown; its setting keeps its value.
    EXPECT_FALSE(dialog.findChild<QCheckBox*>("highlightCheckBox")->isVisible());
    EXPECT_FALSE(dialog.findChild<QLabel*>("label")->isVisible());
    EXPECT_TRUE(dialog.findChild<QCheckBox*>("disablePhaseSimCheckBox")->isVisible());

    auto* copyMeshes = dialog.findChild<QCheckBox*>("copyMeshesWithProjectDataCheckBox");
    EXPECT_TRUE(copyMeshes->isChecked());
    // click() toggles the box and emits its signals as a user's click does, so the dialog's own
    // handler does the storing.
    copyMeshes->click();
    EXPECT_FALSE(QSettings().value("copyMeshesWithProjectData").toBool());

    dialog.findChild<QCheckBox*>("checkBoxIndividualComponents")->click();
    EXPECT_TRUE(world.saveImageComponentsSeparately);
    // Without generated radiographs nothing needs confirming.
    dialog.findChild<QCheckBox*>("disableNoiseCheckBox")->click();
    EXPECT_TRUE(world.disableNoise);
    dialog.findChild<QCheckBox*>("disablePhaseSimCheckBox")->click();
    EXPECT_TRUE(world.disablePhaseSim);
    // Checked on a shown dialog, because QDialog may pick a default button when it is shown. A
    // default Close would take the Enter meant for an entry and shut the dialog.
    EXPECT_FALSE(dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Close)->isDefault());
}
