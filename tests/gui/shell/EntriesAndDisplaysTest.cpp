// What the main window shows is what the project holds, driven on a copy of the bundled example as a user
// drives it: Escape in an entry takes nothing (the World, the history and the file stay as they were), a Monte
// Carlo preview computed before the last edits says so, and the contrast bounds of a preview that went after
// Save As go with it.

#include "interface/projection/ProjectionInfoWidget.h"
#include "interface/projection/ProjectionWidget.h"
#include "interface/shell/GpuDevices.h"
#include "interface/shell/MainWindow.h"
#include "interface/worldWidget/frame/SceneElementPropertiesWidget.h"
#include "interface/worldWidget/frame/SceneWidget.h"
#include "interface/worldWidget/scene/SceneTreeWidget.h"

#include "ProjectOpening.h"

#include "image/ImageFileUtils.h"
#include "image/MemoryImageUtils.h"
#include "support/HistogramDrawing.h"
#include "support/ModalResponder.h"
#include "support/Screenshot.h"
#include "support/TempDir.h"
#include "support/TypedEntry.h"
#include "widgets/SpinBox.h"
#include "widgets/viewer/HistogramGraphicsView.h"
#include "widgets/viewer/HistogramWidget.h"
#include "widgets/viewer/ImageViewer.h"
#include "world/ImageType.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <memory>

namespace fs = boost::filesystem;

namespace {

class EntriesAndDisplaysTest : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings().clear();
        QSettings().setValue("version", "1.4.11"); // no version notes when the window is shown
        fs::create_directories(project.parent_path());
        fs::copy_file(QUILLON_EXAMPLE_PROJECT, project);
        window = std::make_unique<MainWindow>(QUILLON_RESOURCES_DIR);
        window->resize(1400, 900);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    void open() {
        openProject(*window, project);
        ASSERT_TRUE(world().initialized);
        settle();
    }

    // Until the edits so far are recorded and the previews they started are shown.
    void settle() {
        QCoreApplication::processEvents();
        EXPECT_TRUE(QTest::qWaitFor([this] { return !window->isRecordingPending(); }, 30000));
        EXPECT_TRUE(QTest::qWaitFor([this] { return !tab()->_isActive() && !tab()->isReadingImage(); }, 60000));
        QTest::qWait(50);
    }

    // A click on an entry of the scene tree, then the entry `name` of the editor it shows.
    SpinBox* clickTreeThenEntry(QTreeWidgetItem* item, const char* name) {
        return clickTreeThenField<SpinBox>(*window, item, name);
    }
    QTreeWidgetItem* treeItem(int top, int child = -1) {
        QTreeWidgetItem* item = window->findChild<SceneTreeWidget*>()->topLevelItem(top);
        return child < 0 ? item : item->child(child);
    }

    QJsonObject projectForm() {
        QJsonObject json;
        world().write(json);
        return json;
    }
    QByteArray fileBytes() const {
        QFile file(q(project));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A copy of the example in its own folder, with `key` set to `value` as a hand edit would.
    fs::path exampleWith(const char* name, const QString& key, const QJsonValue& value) {
        const fs::path copy = dir / name / (std::string(name) + ".quil");
        fs::create_directories(copy.parent_path());
        QFile example(QUILLON_EXAMPLE_PROJECT);
        EXPECT_TRUE(example.open(QIODevice::ReadOnly));
        QJsonObject json = QJsonDocument::fromJson(example.readAll()).object();
        json[key] = value;
        QFile file(q(copy));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(json).toJson());
        return copy;
    }

    World& world() { return window->currentWorld(); }
    ProjectionWidget* tab() { return window->findChild<ProjectionWidget*>("projectionTab"); }
    void showProjectionTab() { window->findChild<QTabWidget*>("tabWidget")->setCurrentWidget(tab()); }

    ScopedGpuDevices noGpu{{}};
    TempDir dir;
    fs::path project = dir / "example" / "cylinder-insert.quil";
    std::unique_ptr<MainWindow> window;
};

// "7" typed in the current and Escape, a click on the voltage, "90" and Escape, Tab: both entries show their
// values again and nothing reaches the project, its undo history or its file.
TEST_F(EntriesAndDisplaysTest, EscapeInTheSourceEntriesChangesNeitherTheProjectNorItsFile) {
    open();
    const QJsonObject before = projectForm();
    const QByteArray bytes = fileBytes();
    SpinBox* current = clickTreeThenEntry(treeItem(0, 0), "tubePowerCurrentSpinBox");
    ASSERT_NE(current, nullptr);
    SpinBox* voltage = window->findChild<SceneWidget*>()->getProperties()->findChild<SpinBox*>("voltageSpinBox");
    ASSERT_NE(voltage, nullptr);
    const QString currentText = current->text();
    const QString voltageText = voltage->text();
    EXPECT_EQ(currentText, QString::fromUtf8("100 \u00b5A"));

    QTest::mouseClick(current->findChild<QLineEdit*>(), Qt::LeftButton);
    QTest::qWait(5); // the click's selection of the number
    QTest::keyClicks(current, "7");
    QTest::keyClick(current, Qt::Key_Escape);
    QTest::mouseClick(voltage->findChild<QLineEdit*>(), Qt::LeftButton); // elsewhere
    QTest::qWait(5);
    QTest::keyClicks(voltage, "90");
    QTest::keyClick(voltage, Qt::Key_Escape);
    QTest::keyClick(voltage, Qt::Key_Tab);
    settle();
    EXPECT_EQ(current->text(), currentText);
    EXPECT_EQ(voltage->text(), voltageText);
    EXPECT_TRUE(projectForm() == before);
    EXPECT_FALSE(window->windowTitle().contains('*')) << window->windowTitle().toStdString();
    const QImage shot = saveScreenshot(window->findChild<SceneWidget*>(), "source-after-escape");
    EXPECT_TRUE(childDiffersFromBackground(shot, window->findChild<SceneWidget*>(), current));

    // Nothing was recorded: Ctrl+Z has no state to go back to, and asks nothing.
    {
        ModalResponder responder;
        QTest::keyClick(window->findChild<SceneTreeWidget*>(), Qt::Key_Z, Qt::ControlModifier);
        settle();
        EXPECT_TRUE(responder.seen().empty());
    }
    EXPECT_TRUE(projectForm() == before);
    EXPECT_EQ(fileBytes(), bytes);
}

// After "Manually run a MCS" the Image box shows "MCS - All"; a later edit with Auto refresh on cannot refresh
// it (the scatter preview is computed on request only) and says so above the image; undone, the image is the
// project's again.
TEST_F(EntriesAndDisplaysTest, AScatterPreviewOfAnEarlierSetUpSaysSoUntilTheEditIsUndone) {
    open();
    ASSERT_TRUE(world().autoPreview);
    showProjectionTab();
    MonteCarloWidget* panel = showScatterPanel(*window);
    ASSERT_NE(panel, nullptr);
    retypeEntry(panel->findChild<SpinBox*>("NparticlesSpinBox"), "10000");
    settle();
    ASSERT_EQ(world().monteCarlo.Nparticles, 10000);
    {
        ModalResponder responder; // the run asks nothing
        QTest::mouseClick(panel->findChild<QPushButton*>("runSimulationButton"), Qt::LeftButton);
        ASSERT_NE(tab()->runningMonteCarlo(), nullptr);
        ASSERT_TRUE(QTest::qWaitFor([this] { return tab()->runningMonteCarlo() == nullptr; }, 240000));
    }
    settle();
    auto* kinds = tab()->infoWidget()->findChild<QComboBox*>("renderModeComboBox");
    EXPECT_EQ(kinds->currentText(), "MCS - All");
    EXPECT_TRUE(tab()->viewer()->messageWidget()->isHidden()) << "the scatter preview on show";
    QLabel* notice = tab()->staleNoticeLabel();
    EXPECT_TRUE(notice->isHidden());

    SpinBox* distance = clickTreeThenEntry(treeItem(0), "sourceSampleDistanceSpinBox");
    ASSERT_NE(distance, nullptr);
    typeIntoEntry(distance, "30"); // cm, the unit on show
    settle();
    ASSERT_DOUBLE_EQ(world().d0, 0.30);
    EXPECT_EQ(kinds->currentText(), "MCS - All");
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->text().startsWith("This Monte Carlo preview was computed before the last changes"));
    const QImage shot = saveScreenshot(window.get(), "scatter-preview-of-an-earlier-set-up");
    EXPECT_TRUE(childDiffersFromBackground(shot, window.get(), notice));

    {
        ModalResponder responder;
        QTest::keyClick(window->findChild<SceneTreeWidget*>(), Qt::Key_Z, Qt::ControlModifier);
        settle();
    }
    EXPECT_DOUBLE_EQ(world().d0, 0.25);
    EXPECT_TRUE(notice->isHidden());
}

// Save As into a new folder: the preview of the old folder goes, "No preview yet" takes its place, and the
// contrast strip's Min and Max show no number of the image that went.
TEST_F(EntriesAndDisplaysTest, AfterSaveAsTheContrastBoundsGoWithThePreview) {
    MemoryImagePtr preview = createMemoryImage(FLOAT32, 256, 256, 1);
    auto* pixels = static_cast<float*>(preview->getRawDataPtr(0, 0));
    for (int i = 0; i < 256 * 256; ++i) {
        pixels[i] = 1000.0f + static_cast<float>(i % 256);
    }
    writeToTiffFile((project.parent_path() / "preview_proj_0000.tif").string(), *preview);
    open();
    showProjectionTab();
    settle();
    auto* low = tab()->infoWidget()->findChild<SpinBox*>("contrastLowValueSpinBox");
    auto* high = tab()->infoWidget()->findChild<SpinBox*>("contrastHighValueSpinBox");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !low->text().isEmpty() && !high->text().isEmpty(); }, 30000));

    {
        ModalResponder responder;
        responder.act([](QWidget* dialog) {
            dialog->findChild<QLineEdit*>("projectNameEdit")->setText("sa");
            QTimer::singleShot(0, dialog->findChild<QPushButton*>("okButton"), &QPushButton::click);
        });
        responder.chooseFile(q(dir.path()));
        window->findChild<QAction*>("actionSaveAs")->trigger();
        EXPECT_TRUE(responder.waitForAll());
    }
    settle();
    ASSERT_EQ(window->currentProjectFile().absoluteFilePath(), q(dir / "sa" / "sa.quil"));
    EXPECT_EQ(tab()->viewer()->messageWidget()->text(), "No preview yet: press Refresh preview to compute it.");
    EXPECT_TRUE(QTest::qWaitFor([&] { return low->text().isEmpty() && high->text().isEmpty(); }, 10000))
        << low->text().toStdString() << " " << high->text().toStdString();
    const QImage shot = saveScreenshot(tab(), "bounds-after-save-as");
    EXPECT_TRUE(childDiffersFromBackground(shot, tab(), tab()->infoWidget()));
}

// With Automatic refresh ticked in the project, opening it computes its preview at once; unticked, the tab asks
// for a refresh and computes nothing.
TEST_F(EntriesAndDisplaysTest, AnOpenedProjectComputesItsPreviewWhenItsRefreshIsAutomatic) {
    for (const bool automatic : {false, true}) {
        SCOPED_TRACE(automatic ? "automatic" : "by hand");
        project = exampleWith(automatic ? "automatic" : "byHand", "autoPreview", automatic);
        open();
        showProjectionTab();
        settle();
        const fs::path preview = project.parent_path() / "preview_proj_0000.tif";
        QLabel* message = tab()->viewer()->messageWidget();
        if (automatic) {
            EXPECT_TRUE(fs::exists(preview));
            EXPECT_TRUE(message->isHidden()) << message->text().toStdString();
            const QImage shot = saveScreenshot(tab(), "preview-computed-on-opening");
            EXPECT_TRUE(childDiffersFromBackground(shot, tab(), tab()->viewer()));
        } else {
            EXPECT_FALSE(fs::exists(preview));
            EXPECT_EQ(message->text(), "No preview yet: press Refresh preview to compute it.");
        }
    }
}

// The sequence in the Projections tab's strip under a computed preview: Max 1e49 and Enter is refused
// and leaves the histogram whole, 1e-30 meets the low bound, a sane Max and then a new preview draw the whole
// histogram again with its labels apart.
TEST_F(EntriesAndDisplaysTest, ExtremeHistogramBoundsLeaveAWholeHistogramThatANewPreviewRedraws) {
    open();
    // The program's own style, whose histogram is drawn light on dark: the screenshot shows it as a user sees it.
    QFile style(":/dark.qss");
    ASSERT_TRUE(style.open(QIODevice::ReadOnly));
    window->setStyleSheet(QString::fromUtf8(style.readAll()));
    showProjectionTab();
    settle();
    auto* strip = tab()->infoWidget()->findChild<HistogramWidget*>();
    ASSERT_NE(strip, nullptr);
    HistogramGraphicsView* view = strip->view();
    auto* high = strip->findChild<SpinBox*>("contrastHighValueSpinBox");
    ASSERT_TRUE(QTest::qWaitFor([high] { return !high->text().isEmpty(); }, 30000));
    const auto drawnWhole = [view] { return histogramDrawnWhole(*view); };
    ASSERT_TRUE(drawnWhole());
    const double imageHigh = view->highLineX();

    retypeEntry(high, "1e49");
    settle();
    EXPECT_EQ(high->text(), "1e49");
    EXPECT_EQ(view->highLineX(), imageHigh);
    EXPECT_TRUE(drawnWhole());
    retypeEntry(high, "1e-30");
    settle();
    EXPECT_EQ(view->highLineX(), imageHigh) << "refused below the Min, not put onto it";
    EXPECT_EQ(high->text(), "1e-30");
    EXPECT_TRUE(high->toolTip().startsWith("'1e-30' must be at least the Min (")) << high->toolTip().toStdString();
    EXPECT_TRUE(drawnWhole());
    retypeEntry(high, "20000");
    settle();
    EXPECT_EQ(view->highLineX(), 20000.0);
    EXPECT_TRUE(drawnWhole());

    QTest::mouseClick(tab()->infoWidget()->findChild<QPushButton*>("refreshPreviewButton"), Qt::LeftButton);
    settle();
    EXPECT_NEAR(view->highLineX(), imageHigh, 0.01 * imageHigh) << "the new preview's range";
    EXPECT_TRUE(drawnWhole());
    const QImage shot = saveScreenshot(tab()->infoWidget(), "histogram-after-extreme-bounds");
    EXPECT_TRUE(childDiffersFromBackground(shot, tab()->infoWidget(), view));
}

} // namespace
