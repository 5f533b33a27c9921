// The reconstruction tab's info panel (start, stop, slice controls, tool tips) and status bar (result list,
// volume slice, pixel read-out), each in a real event loop.

#include "interface/reconstruction/ReconstructionInfoWidget.h"
#include "interface/reconstruction/ReconstructionStatusBarWidget.h"
#include "interface/shell/StartUp.h"

#include "image/ImageFileUtils.h"
#include "image/MemoryImageUtils.h"
#include "support/Screenshot.h"
#include "support/ShownToolTips.h"
#include "support/SmallScan.h"
#include "support/TempDir.h"
#include "world/World.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <stdexcept>

namespace fs = boost::filesystem;

namespace {

// Gives each test a shown panel bound to its own small project in a temporary folder, which starts
// without radiographs. The panel reads the world through a pointer, so a test changes the world's
// fields or the files on disk and then calls refresh() to make the panel take them in.
class InfoPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.setDirectories(std::string(), dir.path().string());
        // Assigned after setDirectories, so that this absolute path is the one that stands.
        world.projectionsDirectory = (dir / "projections").string();
        setSmallScan(world, 8, 4, 1);
        panel.setWorld(&world);
        panel.resize(904, 170);
        panel.show();
        // A failed ASSERT in SetUp keeps the test body from running, so no test sends clicks to a
        // window that is not on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    }

    // Writes one 16-bit image for each of the three series, in the detector size the world has at
    // the time of the call. This is enough for the small scan to enable the start buttons, but the
    // panel notices the files only at its next refresh().
    void writeRadiographs() {
        fs::create_directories(world.projectionsDirectory);
        for (const char* name : {"proj_0000.tif", "ref_0000.tif", "dark_0000.tif"}) {
            writeToTiffFile(fs::path(world.projectionsDirectory) / name,
                            *createMemoryImage(UINT16, world.width, world.height, 1));
        }
    }

    Ui::ReconstructionInfoForm& ui() { return panel.form(); }

    // Members are destroyed in reverse order: the panel goes before the world it points to, and
    // the folder goes last.
    TempDir dir;
    World world;
    ReconstructionInfoWidget panel;
};

} // namespace

// SetUp has already given the panel its world, so this second call must throw, even though it
// passes a different one.
TEST_F(InfoPanelTest, SetWorldOnlyOnce) {
    World other;
    EXPECT_THROW(panel.setWorld(&other), std::runtime_error);
}

TEST_F(InfoPanelTest, SliceRangeFollowsTheVolumeWithoutSignals) {
    QSignalSpy runs(&panel, &ReconstructionInfoWidget::onRunReconstruction);
    // The last slice is the count minus one and the shown slice is the count halved as an integer:
    // 100 slices give 0 to 99 and slice 50, 101 give 0 to 100 and again 50. A single slice leaves
    // the range 0 to 0.
    const struct {
        int slices;
        int maximum;
        int shown;
    } cases[] = {{1, 0, 0}, {100, 99, 50}, {101, 100, 50}};
    for (const auto& c : cases) {
        world.volumeSize_z = c.slices;
        // Both controls go back to the middle slice at a refresh, and none of this may be taken
        // for a run request.
        panel.refresh();
        EXPECT_EQ(ui().sliceIdSpinBox->minimum(), 0) << c.slices;
        EXPECT_EQ(ui().sliceIdSpinBox->maximum(), c.maximum) << c.slices;
        EXPECT_EQ(ui().sliceIdSpinBox->value(), c.shown) << c.slices;
        EXPECT_EQ(ui().sliceIdSlider->minimum(), 0) << c.slices;
        EXPECT_EQ(ui().sliceIdSlider->maximum(), c.maximum) << c.slices;
        EXPECT_EQ(ui().sliceIdSlider->value(), c.shown) << c.slices;
    }
    EXPECT_EQ(runs.count(), 0);
}

// The spin box moves the slider (a slice that is not whole is refused), the slider sets the spin box, neither
// feeds back; the run request carries the slider's value; the volume button always sends −1. A request leaves
// the buttons as they are: only the start of the run shows the stop button and greys the slice button.
TEST_F(InfoPanelTest, SliceControlsAndRunRequests) {
    // Without matching images the start buttons stay greyed and the clicks below would do nothing.
    writeRadiographs();
    world.volumeSize_z = 100;
    panel.refresh();
    QSignalSpy sliderMoves(ui().sliceIdSlider, &QSlider::valueChanged);
    QSignalSpy spinMoves(ui().sliceIdSpinBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged));
    QSignalSpy runs(&panel, &ReconstructionInfoWidget::onRunReconstruction);

    // Selecting the text first makes the typed digits replace the shown 50 instead of joining it;
    // Enter commits the entry.
    ui().sliceIdSpinBox->setFocus();
    ui().sliceIdSpinBox->selectAll();
    QTest::keyClicks(ui().sliceIdSpinBox, "7.9");
    QTest::keyClick(ui().sliceIdSpinBox, Qt::Key_Enter);
    EXPECT_EQ(ui().sliceIdSlider->value(), 50) << "refused: the middle slice stays";
    ui().sliceIdSpinBox->selectAll();
    QTest::keyClicks(ui().sliceIdSpinBox, "7");
    QTest::keyClick(ui().sliceIdSpinBox, Qt::Key_Enter);
    EXPECT_EQ(ui().sliceIdSlider->value(), 7);
    EXPECT_EQ(sliderMoves.count(), 0); // set with its signals blocked

    ui().sliceIdSlider->setValue(12);
    EXPECT_EQ(ui().sliceIdSpinBox->value(), 12);
    // Typing has already made the spin box signal, so the count is taken here and compared after
    // one slider move, which isolates the path from slider to spin box.
    const int spinCount = spinMoves.count();
    ui().sliceIdSlider->setValue(13);
    EXPECT_EQ(spinMoves.count(), spinCount); // the spin box follows silently

    // The slider stands at 13, so the 7 in the request must come from this move and not from the
    // number typed earlier.
    ui().sliceIdSlider->setValue(7);
    QTest::mouseClick(ui().startSliceReconstructionButton, Qt::LeftButton);
    ASSERT_EQ(runs.count(), 1);
    // takeFirst() also removes the request from the spy, which is why the volume request further
    // down is counted as 1 again.
    EXPECT_EQ(runs.takeFirst().at(0).toInt(), 7);
    EXPECT_EQ(ui().stackedReconstructionForm->currentIndex(), 0) << "not started yet";
    EXPECT_TRUE(ui().startSliceReconstructionButton->isEnabled());
    // The owner of the panel calls this once the run really starts. Page 1 of the stack holds the
    // stop button and page 0 the start button.
    panel.showRunStarted();
    EXPECT_EQ(ui().stackedReconstructionForm->currentIndex(), 1);
    EXPECT_FALSE(ui().startSliceReconstructionButton->isEnabled());

    QSignalSpy stops(&panel, &ReconstructionInfoWidget::onStopReconstruction);
    QTest::mouseClick(ui().stopReconstructionButton, Qt::LeftButton);
    EXPECT_EQ(stops.count(), 1);
    EXPECT_EQ(ui().stackedReconstructionForm->currentIndex(), 1); // only the end of the run resets it

    // Stands for the end of the run. The volume button can be clicked again only after this,
    // because the stack has to return to page 0 first.
    panel.resetRunButtons();
    EXPECT_EQ(ui().stackedReconstructionForm->currentIndex(), 0);
    EXPECT_TRUE(ui().startSliceReconstructionButton->isEnabled());
    QTest::mouseClick(ui().startVolumeReconstructionButton, Qt::LeftButton);
    ASSERT_EQ(runs.count(), 1);
    EXPECT_EQ(runs.takeFirst().at(0).toInt(), -1);
}

// Takes the panel through three states of the projections folder: no images, matching images, and
// images of the wrong size. Each has its own tool tips, and the panel works them out again at each
// refresh().
TEST_F(InfoPanelTest, StartButtonsNeedTheRadiographs) {
    panel.refresh();
    EXPECT_FALSE(ui().startSliceReconstructionButton->isEnabled());
    EXPECT_FALSE(ui().startVolumeReconstructionButton->isEnabled());
    EXPECT_EQ(ui().startSliceReconstructionButton->toolTip(),
              "You should run a simulation in the Projection tab to run a slice reconstruction.");
    EXPECT_EQ(ui().startVolumeReconstructionButton->toolTip(),
              "You should run a simulation in the Projection tab to run a volume reconstruction.");

    writeRadiographs();
    panel.refresh();
    EXPECT_TRUE(ui().startSliceReconstructionButton->isEnabled());
    EXPECT_TRUE(ui().startVolumeReconstructionButton->isEnabled());
    EXPECT_EQ(ui().startSliceReconstructionButton->toolTip(), "Single slice reconstruction.");
    EXPECT_EQ(ui().startVolumeReconstructionButton->toolTip(), "Full volume reconstruction.");

    // Radiographs of another detector size: the greyed buttons say why when the pointer rests on them.
    const int width = world.width;
    // Only the project changes: the files on disk keep the old width, so their number still fits
    // but their size does not.
    world.width = width + 1;
    panel.refresh();
    EXPECT_FALSE(ui().startVolumeReconstructionButton->isEnabled());
    // Built after the change of width, so the expected text names the size the project now needs,
    // not the size of the files.
    const QString why = QString("The images in %1 do not match the project: it needs %2 projection(s), %3 "
                                "reference and %4 dark image(s) of %5 x %6 pixels. Run the simulation again in "
                                "the Projection tab.")
                            .arg(QString::fromStdString(world.projectionsDirectory))
                            .arg(world.n)
                            .arg(world.Nrefs)
                            .arg(world.Ndarks)
                            .arg(world.width)
                            .arg(world.height);
    EXPECT_EQ(ui().startSliceReconstructionButton->toolTip(), why);
    {
        // Collects the tool tips that are really shown while this block lasts. Qt shows a tip only
        // after the pointer has rested for a moment, hence the wait of up to ten seconds.
        ShownToolTips tips;
        QWidget* button = ui().startVolumeReconstructionButton;
        QTest::mouseMove(button, button->rect().center());
        EXPECT_TRUE(QTest::qWaitFor([&tips] { return !tips.texts.isEmpty(); }, 10000));
        EXPECT_TRUE(tips.texts.contains(why)) << tips.texts.join("|").toStdString();
        EXPECT_TRUE(isNotOneFlatColour(saveScreenshot(&panel, "reconstruction-buttons-greyed")));
    }
    // With the width restored the tips are again those of the ready state, "Full volume
    // reconstruction." and its slice counterpart. They differ from the form's own texts, so the
    // checks below can tell that the language change rewrote them.
    world.width = width;
    panel.refresh();

    // A language change puts the form's tool tips back until the next refresh.
    QEvent change(QEvent::LanguageChange);
    // sendEvent delivers the event before it returns, so the texts can be read at once.
    QApplication::sendEvent(&panel, &change);
    EXPECT_EQ(ui().startVolumeReconstructionButton->toolTip(), "Start volume reconstruction");
    EXPECT_EQ(ui().startSliceReconstructionButton->toolTip(), "Start single slice reconstruction");
}

TEST_F(InfoPanelTest, RelaysHistogramAndContrast) {
    QSignalSpy contrast(&panel, &ReconstructionInfoWidget::onContrastChanged);
    // Five bin edges enclose four counts. The histogram comes before the contrast because filling
    // it places the contrast lines itself; the chosen 0.5 and 3.5 lie inside its range of 0 to 4.
    panel.setHistogram({{0.0f, 1.0f, 2.0f, 3.0f, 4.0f}, {5, 20, 9, 1}});
    panel.setContrast(0.5, 3.5);
    EXPECT_FLOAT_EQ(ui().histogramWidget->contrastLowValue(), 0.5f);
    EXPECT_FLOAT_EQ(ui().histogramWidget->contrastHighValue(), 3.5f);
    EXPECT_GE(contrast.count(), 1); // a filled histogram places its lines and announces them

    applyLookAndFeel(*qApp); // the program's dark style: the histogram draws light on dark
    // With the images in place the screenshot shows the panel in its ready state, with enabled
    // buttons.
    writeRadiographs();
    world.volumeSize_z = 64;
    panel.refresh();
    const QImage shot = saveScreenshot(&panel, "info-panel");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    EXPECT_TRUE(childDiffersFromBackground(shot, &panel, ui().startVolumeReconstructionButton));
    EXPECT_TRUE(childDiffersFromBackground(shot, &panel, ui().groupBox_3));
    EXPECT_TRUE(childDiffersFromBackground(shot, &panel, ui().histogramWidget));
}

namespace {

// Gives each test a fresh status bar on screen. The bar needs no world: the tests feed it lists,
// slice counts and pixel values directly.
class StatusBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        bar.resize(860, 60);
        bar.show();
        // The coordinates table takes its size at the first paint, so the tests must not begin
        // before the window is exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    }
    Ui::ReconstructionStatusBarForm& ui() { return bar.form(); }

    ReconstructionStatusBarWidget bar;
};

// A cell that was never filled has no item. It reads as empty here, like a cleared one, instead of
// dereferencing null.
QString cell(QTableWidget* table, int row, int column) {
    return table->item(row, column) ? table->item(row, column)->text() : QString();
}

} // namespace

TEST_F(StatusBarTest, ResultListAndVolumeSliceGroup) {
    // A count of n gives the range 0 to n - 1, so one slice leaves only 0. The count of 20 set
    // next makes room for slices 5 and 12, and it comes before the spies so that range changes are
    // not counted.
    bar.setVolumeSliceCount(1);
    EXPECT_EQ(ui().volumeSliceIdSlider->maximum(), 0);
    EXPECT_EQ(ui().volumeSliceIdSpinBox->maximum(), 0);
    bar.setVolumeSliceCount(20);

    QSignalSpy selections(&bar, &ReconstructionStatusBarWidget::imageSelectionChanged);
    QSignalSpy slices(&bar, &ReconstructionStatusBarWidget::volumeSliceIdChanged);
    // The set is sorted as text, so Slice 10 becomes entry 0 although Slice 5 is the one to
    // select.
    bar.setImageList({"Slice 10", "Slice 5", "Volume"}, "Slice 5");
    ASSERT_EQ(ui().imageComboBox->count(), 3);
    EXPECT_EQ(ui().imageComboBox->itemText(0), "Slice 10");
    EXPECT_EQ(ui().imageComboBox->itemText(2), "Volume");
    EXPECT_EQ(ui().imageComboBox->currentText(), "Slice 5");
    EXPECT_TRUE(ui().volumeSliceGroupBox->isHidden());
    // The first entry becomes current as it is added, then the selection.
    ASSERT_EQ(selections.count(), 2);
    EXPECT_EQ(selections.at(0).at(0).toString(), "Slice 10");
    EXPECT_EQ(selections.at(1).at(0).toString(), "Slice 5");
    EXPECT_EQ(slices.count(), 0);

    selections.clear();
    // The slice controls belong to the volume alone, so their group appears with this choice and
    // is hidden for single slices.
    ui().imageComboBox->setCurrentText("Volume");
    EXPECT_FALSE(ui().volumeSliceGroupBox->isHidden());
    EXPECT_EQ(ui().volumeSliceIdSlider->value(), 0);
    ASSERT_EQ(selections.count(), 1);
    EXPECT_EQ(selections.at(0).at(0).toString(), "Volume");

    // A spin-box change moving the slider announces the slice twice, a slider move once.
    ui().volumeSliceIdSlider->setValue(5);
    // Drops the signals of the move to 5, which only gives both controls a known value that
    // differs from 12.
    slices.clear();
    ui().volumeSliceIdSpinBox->setValue(12);
    ASSERT_EQ(slices.count(), 2);
    EXPECT_EQ(slices.at(0).at(0).toInt(), 12);
    EXPECT_EQ(slices.at(1).at(0).toInt(), 12);
    EXPECT_EQ(ui().volumeSliceIdSlider->value(), 12);
    slices.clear();
    ui().volumeSliceIdSlider->setValue(5);
    ASSERT_EQ(slices.count(), 1);
    EXPECT_EQ(slices.at(0).at(0).toInt(), 5);
    EXPECT_EQ(ui().volumeSliceIdSpinBox->value(), 5);

    // Choosing the volume again brings both controls back to slice 0, announcing it first.
    ui().imageComboBox->setCurrentText("Slice 10");
    slices.clear();
    selections.clear();
    ui().imageComboBox->setCurrentText("Volume");
    // Both controls stood at 5, so the return to 0 changes two widgets, yet it must be announced
    // once.
    ASSERT_EQ(slices.count(), 1);
    EXPECT_EQ(slices.at(0).at(0).toInt(), 0);
    EXPECT_EQ(selections.count(), 1);

    // The volume was selected until now; an emptied list must also hide its slice group, or the
    // group would stay without an image to act on.
    bar.setImageList({}, "");
    EXPECT_EQ(ui().imageComboBox->count(), 0);
    EXPECT_TRUE(ui().volumeSliceGroupBox->isHidden());
}

TEST_F(StatusBarTest, PixelReadOut) {
    QTableWidget* table = ui().coordinatesTable;
    // Taken after the first paint, to show later that new values do not resize the table.
    const QSize sized = table->size();
    // The coordinate with the larger magnitude, whatever its sign, picks one unit for both: with
    // 0.0004 and -0.0012 m the 0.0012 decides for millimetres, giving 0.40 and -1.20. Positions
    // have two decimals and the value five significant digits, so 1234567 reads 1.2346e+06.
    const struct {
        float posX, posY, value;
        const char* unit;
        const char* x;
        const char* y;
        const char* shown;
    } cases[] = {
        {0.0004f, -0.0012f, 1234567.0f, "Millimeters", "0.40", "-1.20", "1.2346e+06"},
        {5e-7f, 5e-7f, 0.000123456f, "Nanometers", "500.00", "500.00", "0.00012346"},
        {1e-6f, 0.0f, 1.0f, "Nanometers", "1000.00", "0.00", "1"},
        {2.5f, 0.0f, -3.5f, "Meters", "2.50", "0.00", "-3.5"},
        {0.1f, 0.0f, 0.0f, "Centimeters", "10.00", "0.00", "0"},
        {0.001f, 0.0f, 0.0f, "Millimeters", "1.00", "0.00", "0"},
    };
    for (const auto& c : cases) {
        bar.setPixelData(3, 4, c.posX, c.posY, c.value);
        // Row 0 of the table holds the pixel indices and row 1 the position, whose unit stands in
        // the row's header.
        EXPECT_EQ(cell(table, 0, 0), "3");
        EXPECT_EQ(cell(table, 0, 1), "4");
        EXPECT_EQ(table->verticalHeaderItem(1)->text(), c.unit) << c.posX;
        EXPECT_EQ(cell(table, 1, 0), c.x) << c.posX;
        EXPECT_EQ(cell(table, 1, 1), c.y) << c.posY;
        EXPECT_EQ(ui().valueLineEdit->text(), c.shown) << c.value;
    }
    EXPECT_EQ(table->size(), sized); // sized once, on the first paint

    // This overload has no position, so it must blank the position cells, or those of the previous
    // pixel would seem to belong to this one.
    bar.setPixelData(9, 2, 0.5f);
    EXPECT_EQ(cell(table, 0, 0), "9");
    EXPECT_EQ(cell(table, 1, 0), "");
    EXPECT_EQ(table->verticalHeaderItem(1)->text(), "Millimeters"); // the last band's header stays
    bar.setPixelData(1, 2, 0.0002f, 0.0001f, 1.5f);
    // The volume is selected so that its slice group is visible; the check of that group in the
    // screenshot needs it.
    bar.setImageList({"Slice 3", "Volume"}, "Volume");
    const QImage shot = saveScreenshot(&bar, "status-bar");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    EXPECT_TRUE(childDiffersFromBackground(shot, &bar, table));
    EXPECT_TRUE(childDiffersFromBackground(shot, &bar, ui().imageComboBox));
    EXPECT_TRUE(childDiffersFromBackground(shot, &bar, ui().volumeSliceGroupBox));

    // Clears the indices, the position and the value together, so nothing of the last pixel stays
    // on show.
    bar.clearPixelData();
    EXPECT_EQ(cell(table, 0, 0), "");
    EXPECT_EQ(cell(table, 1, 1), "");
    EXPECT_EQ(ui().valueLineEdit->text(), "");
}
