// The reconstruction settings panel on a real World: the automatic and manual geometry, the table cells with
// their display format and refusals, the filter settings and the reconstruction guard.

#include "interface/worldWidget/acquisition/ReconstructionTreeWidget.h"

#include "AcquisitionTestWorld.h"
#include "core/WidgetUtilities.h"
#include "support/ModalResponder.h"
#include "support/Screenshot.h"
#include "support/ShownToolTips.h"
#include "support/TypedEntry.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QTableWidget>
#include <QTimer>
#include <QToolTip>

namespace {

class ReconstructionPanel : public AcquisitionTestWorld {
protected:
    // A 10 µm camera pixel, directly coupled, half way: 5 µm voxels.
    void SetUp() override {
        AcquisitionTestWorld::SetUp();
        world.detector.screen.pixelSize_X = 1e-5;
        world.detector.screen.pixelSize_Y = 1e-5;
        world.detector.lens.directCoupling = true;
        world.d0 = 0.3;
        world.d1 = 0.3;
        world.width = 100;
        world.height = 50;
        world.autoGeomConfig = true;
    }
    static QString cell(ReconstructionTreeWidget& panel, int row, int column) {
        return child<QTableWidget>(panel, "sizeTableWidget")->item(row, column)->text();
    }
    static QStringList table(ReconstructionTreeWidget& panel) {
        QStringList cells;
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column) {
                cells << cell(panel, row, column);
            }
        }
        return cells;
    }
    // Types a text into a cell, as a user does.
    static void edit(ReconstructionTreeWidget& panel, int row, int column, const QString& text) {
        QTableWidget* sizes = child<QTableWidget>(panel, "sizeTableWidget");
        sizes->setCurrentCell(row, column);
        sizes->item(row, column)->setText(text);
    }
    // Types a text into a cell through its editor, as a user does.
    static void typeIntoCell(ReconstructionTreeWidget& panel, int row, int column, const QString& text) {
        ::typeIntoCell(child<QTableWidget>(panel, "sizeTableWidget"), row, column, text);
    }
    // A click on a checkable group box's title.
    static void click(QGroupBox* box) {
        box->setChecked(!box->isChecked());
        emit box->clicked(box->isChecked());
    }
};

TEST_F(ReconstructionPanel, ManualGeometryKeepsValuesAndAutomaticRecomputesThem) {
    ReconstructionTreeWidget panel(&world);
    panel.show();
    QGroupBox* manual = child<QGroupBox>(panel, "geometryGroupBox");
    EXPECT_FALSE(manual->isChecked());
    const QStringList derived{"5", "5", "5", "100", "100", "50", "0", "0", "0"};
    EXPECT_EQ(table(panel), derived);
    EXPECT_FALSE(child<QTableWidget>(panel, "sizeTableWidget")->isEnabled());

    click(manual);
    EXPECT_FALSE(world.autoGeomConfig);
    EXPECT_EQ(table(panel), derived);
    EXPECT_EQ(reconstructionGeometry.count(), 1);
    edit(panel, 2, 0, "12");
    child<SpinBox>(panel, "axisSpinBox")->setValue(3.5);
    EXPECT_FLOAT_EQ(world.volumePos_x, 12.0f);
    EXPECT_FLOAT_EQ(world.rotationAxis, 3.5f);
    world.width = 200; // the acquisition changes meanwhile

    click(manual);
    EXPECT_TRUE(world.autoGeomConfig);
    EXPECT_EQ(table(panel), (QStringList{"5", "5", "5", "200", "200", "50", "0", "0", "0"}));
    EXPECT_FLOAT_EQ(world.rotationAxis, 0.0f);
    EXPECT_DOUBLE_EQ(child<SpinBox>(panel, "axisSpinBox")->value(), 0.0);
    EXPECT_EQ(reconstructionGeometry.count(), 4);
    EXPECT_EQ(reconstructionParams.count(), 0);
}

TEST_F(ReconstructionPanel, CellsStoreUsableValuesAndShowTheStoredOne) {
    world.autoGeomConfig = false;
    world.voxelSize_x = world.voxelSize_y = world.voxelSize_z = 4e-6f;
    world.volumeSize_x = world.volumeSize_y = world.volumeSize_z = 64;
    struct Case {
        int row;
        int column;
        const char* typed;
        const char* shown;
    } const cases[] = {{0, 0, "12.3456", "12.35"},
                       {0, 1, "2.5", "2.5"},
                       {0, 2, "abc", "4"},
                       {0, 2, "0", "4"},
                       {0, 2, "-1", "4"},
                       {0, 2, "1e300", "4"},
                       {1, 0, "12.9", "64"},
                       {1, 0, "12", "12"},
                       {1, 1, "0", "64"},
                       {1, 1, "-1", "64"},
                       {1, 1, "0.5", "64"},
                       {1, 2, "1e12", "64"},
                       {1, 2, "letters", "64"},
                       {2, 1, "-3.5", "-3.5"},
                       {2, 2, "nan", "0"},
                       // A voxel size in any prefix of metres, or a bare number in µm.
                       {0, 1, "2 mm", "2000"},
                       {0, 1, "500 um", "500"},
                       {0, 1, "3e-3 m", "3000"},
                       {0, 1, "0.00015 m", "150"}};
    ReconstructionTreeWidget panel(&world);
    panel.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " in row " + std::to_string(c.row));
        reconstructionGeometry.clear();
        edit(panel, c.row, c.column, c.typed);
        EXPECT_EQ(cell(panel, c.row, c.column), c.shown);
        EXPECT_EQ(reconstructionGeometry.count(), 1);
    }
    EXPECT_FLOAT_EQ(world.voxelSize_x, 12.3456e-6f);
    EXPECT_FLOAT_EQ(world.voxelSize_y, 1.5e-4f);
    EXPECT_FLOAT_EQ(world.voxelSize_z, 4e-6f);
    EXPECT_EQ(world.volumeSize_x, 12);
    EXPECT_EQ(world.volumeSize_y, 64);
    EXPECT_EQ(world.volumeSize_z, 64);
    EXPECT_FLOAT_EQ(world.volumePos_y, -3.5f);
    EXPECT_FLOAT_EQ(world.volumePos_z, 0.0f);
}

// A refused cell says why, with the tool tip and the red flashes of every refused entry.
TEST_F(ReconstructionPanel, RefusedCellShowsWhyAndFlashes) {
    world.autoGeomConfig = false;
    world.voxelSize_x = world.voxelSize_y = world.voxelSize_z = 4e-6f;
    world.volumeSize_x = world.volumeSize_y = world.volumeSize_z = 64;
    ReconstructionTreeWidget panel(&world);
    applyProgramStyle(panel);
    panel.resize(340, 360);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    QTableWidget* sizes = child<QTableWidget>(panel, "sizeTableWidget");
    const QColor red(125, 18, 20);
    struct Case {
        int row;
        int column;
        const char* typed;
        const char* reason; // empty: stored
    } const cases[] = {
        {0, 2, "abc", "'abc' isn't a number."},
        {1, 2, "1.2.3", "'1.2.3' isn't a valid number."},
        {0, 2, "2 kg",
         "'2 kg' isn't a valid number: the cell takes a number in \u00b5m, or in m with an SI prefix (mm, nm)."},
        {2, 1, "12 mm", "'12 mm' isn't a valid number: the cell takes a number without a unit."},
        // A text pasted by mistake is quoted cut short.
        {2, 2, "1234567890123456789012345678901234567890123456789012345678901234567890,5",
         "'123456789012345678901234567890123456789\u2026' isn't a valid number."},
        {0, 1, "0", "'0' isn't a voxel size: it must be greater than 0."},
        // Below a picometre the single-precision matrices of the backprojection lose the voxel (1e-30 µm was
        // stored as 1e-36 m).
        {0, 1, "1e-30", "'1e-30' is smaller than the authorized minimum of 1 pm"},
        {0, 0, "1e300", "'1e300' is greater than the authorized maximum of 1 m"},
        {0, 0, "2 m", "'2 m' is greater than the authorized maximum of 1 m"},
        {1, 1, "0", "'0' is smaller than the authorized minimum of 1"},
        // A count is never cut short: the fraction is refused.
        {1, 1, "0.5", "'0.5' isn't a whole number."},
        {1, 1, "64.5", "'64.5' isn't a whole number."},
        {1, 2, "1e12", "'1e12' is greater than the authorized maximum of 2147483647"},
        {2, 0, "-1e39", "'-1e39' is smaller than the authorized minimum of -2147483647"},
        {2, 0, "1e30", "'1e30' is greater than the authorized maximum of 2147483647"},
        {1, 0, "12", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        QToolTip::hideText(); // a hidden tool tip goes a moment later
        ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 30000));
        const World before = world;
        QTableWidgetItem* item = sizes->item(c.row, c.column);
        ShownToolTips tips;
        // The cell's background each time it changes: red (true) or plain.
        std::vector<bool> colours;
        QObject recorder;
        QObject::connect(sizes->model(), &QAbstractItemModel::dataChanged, &recorder,
                         [&](const QModelIndex& changed, const QModelIndex&, const QVector<int>& roles) {
                             if (changed.row() == c.row && changed.column() == c.column &&
                                 roles.contains(Qt::BackgroundRole)) {
                                 colours.push_back(item->data(Qt::BackgroundRole).isValid());
                             }
                         });
        typeIntoCell(panel, c.row, c.column, c.typed);
        if (*c.reason == '\0') {
            EXPECT_EQ(world.volumeSize_x, 12);
            QTest::qWait(50);
            EXPECT_TRUE(tips.texts.isEmpty()) << tips.texts.join(" | ").toStdString();
            EXPECT_FALSE(item->data(Qt::BackgroundRole).isValid());
            EXPECT_EQ(std::count(colours.begin(), colours.end(), true), 0);
            continue;
        }
        // The cell flashes: the picture is taken, and the colour read, in one of its red moments (the flashes
        // go on from the event loop while the test waits).
        ASSERT_TRUE(QTest::qWaitFor([item] { return item->data(Qt::BackgroundRole).isValid(); }, 30000));
        EXPECT_EQ(item->background().color(), red);
        const bool pictured = c.row == 0 && c.column == 2;
        const QImage shot = pictured ? saveScreenshot(&panel, "refused-cell") : QImage();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !tips.texts.isEmpty(); }, 10000));
        EXPECT_EQ(tips.texts, QStringList{c.reason});
        EXPECT_EQ(world.voxelSize_x, before.voxelSize_x);
        EXPECT_EQ(world.volumeSize_y, before.volumeSize_y);
        EXPECT_EQ(world.volumePos_x, before.volumePos_x);
        if (!pictured) {
            continue;
        }
        // The cell shows red (the style shades it a little), unlike its neighbour.
        const QRect rect = sizes->visualItemRect(item);
        const auto colourAt = [&](int dx) {
            const QPoint at = sizes->viewport()->mapTo(&panel, QPoint(rect.right() - 3 + dx, rect.center().y()));
            return shot.pixelColor(at * shot.devicePixelRatio());
        };
        const QColor shown = colourAt(0);
        EXPECT_GT(shown.red(), 100);
        EXPECT_LT(shown.green(), 60);
        EXPECT_LT(shown.blue(), 60);
        EXPECT_NE(colourAt(-rect.width()), shown);
        // Five red flashes, then plain for good (the flashing timer gone).
        EXPECT_TRUE(QTest::qWaitFor(
            [sizes] { return sizes->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly).isEmpty(); }, 10000));
        EXPECT_EQ(colours, (std::vector<bool>{true, false, true, false, true, false, true, false, true, false}));
        EXPECT_FALSE(item->data(Qt::BackgroundRole).isValid());
    }
}

// The World holds voxel sizes in single precision: a size typed at a bound is stored on its side of it (the
// smallest, 1e-6 µm, was stored as 9.999999960041972e-13 m, below the 1e-12 m the check and the cell take).
TEST_F(ReconstructionPanel, AVoxelTypedAtABoundIsStoredWithinIt) {
    world.autoGeomConfig = false;
    world.voxelSize_x = world.voxelSize_y = world.voxelSize_z = 4e-6f;
    ReconstructionTreeWidget panel(&world);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    typeIntoCell(panel, 0, 0, "1e-6");
    EXPECT_GE(double(world.voxelSize_x), 1e-12);
    EXPECT_LT(double(world.voxelSize_x), 1.000001e-12);
    typeIntoCell(panel, 0, 1, "1e6");
    EXPECT_LE(double(world.voxelSize_y), 1.0);
    EXPECT_GT(double(world.voxelSize_y), 0.999999);
}

TEST_F(ReconstructionPanel, FilterSettingsInPercent) {
    world.minTransmission = 0.05f;
    ReconstructionTreeWidget panel(&world);
    panel.show();
    type(child<SpinBox>(panel, "minTransmissionSpinBox"), "0.1");
    EXPECT_FLOAT_EQ(world.minTransmission, 0.001f);
    type(child<SpinBox>(panel, "apodizationSpinBox"), "80");
    EXPECT_FLOAT_EQ(world.apodizationStart, 0.8f);
    EXPECT_EQ(reconstructionParams.count(), 2);

    // Delta/beta is editable only with phase retrieval on.
    QGroupBox* phase = child<QGroupBox>(panel, "phaseRetrievalGroupBox");
    EXPECT_FALSE(child<SpinBox>(panel, "deltaBetaSpinBox")->isEnabled());
    click(phase);
    EXPECT_TRUE(world.doPaganin);
    EXPECT_TRUE(child<SpinBox>(panel, "deltaBetaSpinBox")->isEnabled());
    type(child<SpinBox>(panel, "deltaBetaSpinBox"), "250");
    EXPECT_FLOAT_EQ(world.deltaOverBeta, 250.0f);
    EXPECT_EQ(reconstructionParams.count(), 4);
    EXPECT_EQ(reconstructionGeometry.count(), 0);
}

TEST_F(ReconstructionPanel, RefusedGuardLeavesWorldAndWidgets) {
    ReconstructionTreeWidget panel(&world);
    panel.show();
    writeReconstruction();
    QGroupBox* manual = child<QGroupBox>(panel, "geometryGroupBox");
    QGroupBox* phase = child<QGroupBox>(panel, "phaseRetrievalGroupBox");
    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Cancel).press(QDialogButtonBox::Cancel).press(QDialogButtonBox::Cancel);
        click(manual);
        click(phase);
        type(child<SpinBox>(panel, "minTransmissionSpinBox"), "5");
        ASSERT_EQ(responder.seen().size(), 3u);
        EXPECT_EQ(responder.seen()[0].title, "Reconstruction(s) already generated");
    }
    EXPECT_FALSE(manual->isChecked());
    EXPECT_TRUE(world.autoGeomConfig);
    EXPECT_FALSE(phase->isChecked());
    EXPECT_FALSE(world.doPaganin);
    EXPECT_FLOAT_EQ(world.minTransmission, 0.001f);
    EXPECT_NEAR(child<SpinBox>(panel, "minTransmissionSpinBox")->value(), 0.1, 1e-6);
    EXPECT_EQ(reconstructionParams.count() + reconstructionGeometry.count(), 0);

    // A refused cell edit shows the stored value again.
    world.autoGeomConfig = false;
    panel.updateUI(world);
    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Cancel);
        edit(panel, 0, 0, "7");
    }
    EXPECT_EQ(cell(panel, 0, 0), "5");
    EXPECT_EQ(reconstructionGeometry.count(), 0);
}

TEST_F(ReconstructionPanel, Screenshot) {
    world.updateAutoGeometry();
    world.autoGeomConfig = false;
    world.voxelSize_x = 12.3456e-6f;
    world.doPaganin = true;
    ReconstructionTreeWidget panel(&world);
    applyProgramStyle(panel);
    panel.resize(340, 360);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    QTest::qWait(50);
    const QImage shot = saveScreenshot(&panel, "manual-geometry");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    EXPECT_TRUE(childDiffersFromBackground(shot, &panel, child<QTableWidget>(panel, "sizeTableWidget")));
    EXPECT_TRUE(childDiffersFromBackground(shot, &panel, child<QGroupBox>(panel, "phaseRetrievalGroupBox")));
    // The axis row lies below the whole table.
    const QTableWidget* sizes = child<QTableWidget>(panel, "sizeTableWidget");
    const QWidget* axis = child<QWidget>(panel, "axisSpinBox");
    EXPECT_GE(axis->mapTo(&panel, QPoint(0, 0)).y(), sizes->mapTo(&panel, QPoint(0, sizes->height())).y());
    EXPECT_EQ(sizes->size(), tableContentSize(sizes));
}

} // namespace
