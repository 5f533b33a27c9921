// A project whose tube voltage lies outside the tube's table (an older project, a hand-edited file) opens in
// the main window, and its source editor shows the value flagged until the user types one within the table.

#include "interface/shell/GpuDevices.h"
#include "interface/shell/MainWindow.h"
#include "interface/shell/StartUp.h"
#include "interface/worldWidget/scene/SceneTreeWidget.h"
#include "interface/worldWidget/source/SourceWidget.h"

#include "ProjectOpening.h"

#include "support/ModalResponder.h"
#include "support/Screenshot.h"
#include "support/TempDir.h"
#include "support/TypedEntry.h"
#include "world/ProjectFileHash.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <string>

namespace fs = boost::filesystem;

namespace {

// A project of a tube whose voltage lies beyond its table, written into a temporary folder, and a main window to
// open it in.
class TubeBeyondItsTable : public ::testing::Test {
protected:
    // Settings cleared before the window reads them, with no version notes at the start.
    struct FreshSettings {
        FreshSettings() {
            QSettings settings;
            settings.clear();
            settings.setValue("version", quillonVersionText);
        }
    };

    void SetUp() override { fs::create_directories(folder); }

    // Writes the project file of a 16 x 12 detector, 4 views, and the given tube and voltage.
    void writeProject(int type, const std::string& name, double voltage, bool autoPreview) {
        World world;
        world.setDirectories(QUILLON_RESOURCES_DIR, folder.string());
        world.width = 16;
        world.height = 12;
        world.n = 4;
        world.autoPreview = autoPreview;
        world.source.type = type;
        world.source.name = name;
        world.source.voltage = voltage;
        std::string problem;
        ASSERT_TRUE(saveProjectFile(world, file, problem)) << problem;
    }

    // The main window, shown.
    void showWindow() {
        window.resize(1400, 900);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    const FreshSettings freshSettings;
    const ScopedGpuDevices noGpu{{}};
    const TempDir dir;
    const fs::path folder = dir / "tube";
    const fs::path file = folder / "tube.quil";
    MainWindow window{QUILLON_RESOURCES_DIR};
};

TEST_F(TubeBeyondItsTable, OpensWithTheVoltageFlaggedAndIsMendedInTheSourceEditor) {
    writeProject(3, "X-ray tube - transmission", 3e5, true); // the transmission table ends at 278 kV
    showWindow();
    // The read-outs of the Projection tab say once why they cannot be computed.
    ModalResponder responder;
    responder.leaveAlone("LoadingDialog").press(QDialogButtonBox::Ok);
    window.openProjectFile(q(file));
    ASSERT_TRUE(window.currentWorld().initialized) << "the project is open";
    EXPECT_EQ(window.currentWorld().source.voltage, 3e5);
    // Said once the read-outs of the opened set-up are computed, before any edit: the read-outs of a set-up that
    // an edit has replaced meanwhile are neither shown nor said.
    ASSERT_TRUE(QTest::qWaitFor([&responder] { return !responder.seen().empty(); }, 30000));
    EXPECT_TRUE(responder.seen()[0].text.contains("outside the range of the tube table"))
        << responder.seen()[0].text.toStdString();

    auto* tree = window.findChild<SceneTreeWidget*>();
    ASSERT_NE(tree, nullptr);
    tree->clearSelection();
    tree->topLevelItem(0)->child(0)->setSelected(true); // "Source"
    QApplication::processEvents();
    auto* editor = window.findChild<SourceWidget*>();
    ASSERT_NE(editor, nullptr);
    auto* voltage = editor->findChild<SpinBox*>("voltageSpinBox");
    auto* error = editor->findChild<QLabel*>("spectrumErrorLabel");
    ASSERT_TRUE(voltage && error);
    EXPECT_TRUE(voltage->isVisible());
    EXPECT_EQ(voltage->text(), "300 kV");
    EXPECT_TRUE(voltage->showsValueOutOfRange());
    EXPECT_TRUE(error->isVisible());
    const QImage shot = saveScreenshot(editor, "flagged-voltage");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    EXPECT_TRUE(childDiffersFromBackground(shot, editor, voltage));
    EXPECT_TRUE(childDiffersFromBackground(shot, editor, error));

    typeIntoEntry(voltage, "250");
    EXPECT_EQ(window.currentWorld().source.voltage, 2.5e5);
    EXPECT_FALSE(voltage->showsValueOutOfRange());
    EXPECT_FALSE(error->isVisible());
    EXPECT_TRUE(window.waitForDeletions(60000));
    EXPECT_EQ(responder.seen().size(), 1u) << "the mended set-up's read-outs have nothing to say";
}

// A voltage beyond every tube table (2 MV) in an opened project is said once, in words: what cannot be
// computed and why, not the worker's error twice. Save As loads the same set-up again and says nothing new.
TEST_F(TubeBeyondItsTable, IsSaidOnceInWordsAndNotAgainAfterSaveAs) {
    writeProject(2, "X-ray tube - Extended", 2e6, false);
    showWindow();
    // The box of the read-outs, then the two questions of Save As; a second box would be a dialog too many.
    ModalResponder responder;
    responder.leaveAlone("LoadingDialog").press(QDialogButtonBox::Ok, "Spectrum not computed");
    responder.act([](QWidget* dialog) {
        dialog->findChild<QLineEdit*>("projectNameEdit")->setText("copy");
        QTimer::singleShot(0, dialog->findChild<QPushButton*>("okButton"), &QPushButton::click);
    });
    responder.chooseFile(q(dir.path()));
    window.openProjectFile(q(file));
    ASSERT_TRUE(window.currentWorld().initialized);
    ASSERT_TRUE(QTest::qWaitFor([&responder] { return !responder.seen().empty(); }, 30000));
    const ModalResponder::Dialog said = responder.seen()[0];
    EXPECT_EQ(said.text, "The spectrum of this set-up cannot be computed:\nTube voltage 2000000 V is outside the range "
                         "of the tube table: 20000 to 1000000 V");
    EXPECT_FALSE(said.text.contains("simulation informations"));

    window.findChild<QAction*>("actionSaveAs")->trigger();
    EXPECT_TRUE(responder.waitForAll());
    ASSERT_EQ(window.currentProjectFile().absoluteFilePath(), q(dir / "copy" / "copy.quil"));
    QTest::qWait(3000); // the read-outs of the project under its new name fail at once
    EXPECT_EQ(responder.seen().size(), 3u);
    EXPECT_TRUE(window.waitForDeletions(60000));
}

} // namespace
