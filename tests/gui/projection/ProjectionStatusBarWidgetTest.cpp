/*
 * Drives the projection tab's status bar through its public setters and reads back what its child
 * widgets then show. The children are found by Qt object name, so the tests depend on those names
 * and on the table's layout: row 0 holds the pixel indices, row 1 the position, with x in column 0
 * and y in column 1. Text and style sheets are compared exactly, while tests of visibility or
 * drawing first show the widget, wait for its window and then take a screenshot.
 */
#include "interface/projection/ProjectionStatusBarWidget.h"

#include "support/Screenshot.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTableWidget>
#include <QTest>
#include <QTextStream>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

class ProjectionStatusBarWidgetTest : public ::testing::Test {
protected:
    // The item is dereferenced unchecked, so the cell must already hold one; an emptied read-out
    // is expected as an item with empty text.
    QString cell(int row, int column) const { return table()->item(row, column)->text(); }
    // The position row's header names the unit shared by both of its cells.
    QString rowHeader() const { return table()->verticalHeaderItem(1)->text(); }
    QTableWidget* table() const { return bar.findChild<QTableWidget*>("coordinatesTable"); }
    // The name must match an existing line edit, as findChild returns null for an unknown one.
    QString field(const char* name) const { return bar.findChild<QLineEdit*>(name)->text(); }

    // GoogleTest builds a new fixture for each test, so unit and texts never carry over between
    // tests, only between the steps of one. As a widget, it needs a QApplication to exist first.
    ProjectionStatusBarWidget bar;
};

TEST_F(ProjectionStatusBarWidgetTest, PositionsInTheUnitOfTheirLargerCoordinate) {
    struct Case {
        float x, y;
        const char* header;
        const char* cellX;
        const char* cellY;
    };
    // Inputs are in metres, and the magnitude decides, not the sign: for -0.004 and 0.002 the
    // larger is 4 mm, which gives -4.00 and 2.00 under Millimeters. Two zeros fall to the smallest
    // unit here, Nanometers.
    const Case cases[] = {
        {0.00012f, -0.00005f, "Micrometers", "120.00", "-50.00"},
        {2.5f, 0.3f, "Meters", "2.50", "0.30"},
        {0.0f, 0.0f, "Nanometers", "0.00", "0.00"},
        {-0.004f, 0.002f, "Millimeters", "-4.00", "2.00"},
        {0.25f, 0.5f, "Centimeters", "25.00", "50.00"},
    };
    for (const Case& c : cases) {
        bar.setPixelAndPositionData(3, 7, c.x, c.y, 12.0f);
        EXPECT_EQ(rowHeader().toStdString(), c.header);
        EXPECT_EQ(cell(1, 0).toStdString(), c.cellX);
        EXPECT_EQ(cell(1, 1).toStdString(), c.cellY);
        EXPECT_EQ(cell(0, 0), "3");
        EXPECT_EQ(cell(0, 1), "7");
    }
    // Indices alone empty the position row; leaving the image empties everything.
    bar.setPixelData(4, 5, 1234.5f);
    EXPECT_EQ(cell(0, 0), "4");
    EXPECT_TRUE(cell(1, 0).isEmpty());
    EXPECT_EQ(field("valueLineEdit"), "1234.5 counts");
    bar.clearPixelData();
    EXPECT_TRUE(cell(0, 0).isEmpty() && cell(0, 1).isEmpty());
    EXPECT_TRUE(field("valueLineEdit").isEmpty());
}

TEST_F(ProjectionStatusBarWidgetTest, WarnsOfUnresolvedFringesOnlyWhileThereIsAWarning) {
    bar.resize(1038, 100);
    bar.show();
    // isVisible() is false for any child of a hidden window, so the check for a hidden label only
    // means something once the bar is on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    auto* label = bar.findChild<QLabel*>("fringeWarningLabel");
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->isVisible());
    const QString warning = "The phase-contrast fringes are narrower than the pixels resolve";
    bar.setFringeWarning(warning);
    QTest::qWait(20);
    EXPECT_TRUE(label->isVisible());
    // The label keeps a short fixed text, and the full warning goes to its tool tip.
    EXPECT_EQ(label->text(), "Fringes narrower than two pixels");
    EXPECT_EQ(label->toolTip(), warning);
    const QImage shot = saveScreenshot(&bar, "fringe-warning");
    EXPECT_TRUE(childDiffersFromBackground(shot, &bar, label));
    // An empty warning hides the label again.
    bar.setFringeWarning(QString());
    EXPECT_FALSE(label->isVisible());
}

TEST(ProjectionStatusBarLook, TheWidestPositionsFitTheirCellsInTheProgramsLook) {
    QFile styleSheet(":/dark.qss");
    ASSERT_TRUE(styleSheet.open(QFile::ReadOnly | QFile::Text));
    QWidget window;
    window.setStyleSheet(QTextStream(&styleSheet).readAll());
    // The window owns the bar through its parent, which also lets the window's style sheet reach
    // it.
    auto* bar = new ProjectionStatusBarWidget(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(bar);
    window.resize(1100, 90);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(20);
    auto* table = bar->findChild<QTableWidget*>("coordinatesTable");
    // Negative values with many digits give long texts: -999.99e-9 m is -999.99 in nanometres.
    for (const float position : {-0.00044812f, -0.0999f, -0.999f, -999.99e-9f}) {
        SCOPED_TRACE(position);
        bar->setPixelAndPositionData(-1234, -5678, position, position, 1.0f);
        QTest::qWait(20);
        // A cell draws its text within the style's text margin on either side and beside a grid line.
        const int margin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
        for (int column = 0; column < 2; ++column) {
            const QTableWidgetItem* item = table->item(1, column);
            const int textWidth = QFontMetrics(item->font()).horizontalAdvance(item->text());
            // With a style margin of 2, margin is 3, so a text 40 pixels wide needs a column of at
            // least 47.
            EXPECT_LE(textWidth + 2 * margin + 1, table->columnWidth(column))
                << item->text().toStdString() << " is cut off";
        }
    }
    const QImage shot = saveScreenshot(&window, "widest-positions");
    EXPECT_TRUE(isNotOneFlatColour(shot));
}

TEST_F(ProjectionStatusBarWidgetTest, ValuesWithTheShownKindsUnit) {
    // The unit decides the format: metres take a prefix, 0.0123 becoming 12.3 mm, while counts
    // stay unscaled.
    bar.unit = "m";
    bar.setPixelData(0, 0, 0.0123f);
    EXPECT_EQ(field("valueLineEdit"), "12.3 mm");
    bar.unit = "counts";
    bar.setPixelData(0, 0, 0.0123f);
    EXPECT_EQ(field("valueLineEdit"), "0.0123 counts");
}

TEST_F(ProjectionStatusBarWidgetTest, FlatFieldReadOutsWithTheirColoursAndALanguageChangeEmptiesTheMean) {
    QColor red;
    red.setHsvF(0.0, 0.4, 1.0, 1.0);
    QColor green;
    green.setHsvF(0.35, 0.4, 1.0, 1.0);
    // The first colour belongs to the mean and the second to the noise. The noise is already in
    // percent, and the energy is in eV, so 45678 reads 45.68 keV.
    bar.setFlatFieldValues(red, green, 3012.345678, 1.23456, 45678.0);
    EXPECT_EQ(field("radioMeanLineEdit"), "3012.3 counts");
    EXPECT_EQ(field("radioNoiseLineEdit"), "1.23 %");
    EXPECT_EQ(field("meanEnergyLineEdit"), "45.68 keV");
    EXPECT_EQ(
        bar.findChild<QLineEdit*>("radioMeanLineEdit")->styleSheet(),
        QString("QLineEdit:read-only {background: rgb(%1, %2, %3);}").arg(red.red()).arg(red.green()).arg(red.blue()));
    EXPECT_EQ(bar.findChild<QLineEdit*>("radioNoiseLineEdit")->styleSheet(),
              QString("QLineEdit:read-only {background: rgb(%1, %2, %3);}")
                  .arg(green.red())
                  .arg(green.green())
                  .arg(green.blue()));

    bar.resize(1038, 76);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    bar.setPixelAndPositionData(8, 9, 0.00012f, -0.00005f, 1234.5f);
    const QImage shot = saveScreenshot(&bar, "readouts");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    for (const char* name : {"radioMeanLineEdit", "radioNoiseLineEdit", "meanEnergyLineEdit", "valueLineEdit"}) {
        EXPECT_TRUE(childDiffersFromBackground(shot, &bar, bar.findChild<QLineEdit*>(name))) << name;
    }
    EXPECT_TRUE(childDiffersFromBackground(shot, &bar, table()));

    QEvent change(QEvent::LanguageChange);
    // sendEvent delivers before it returns and takes no ownership, so the event can live on the
    // stack and the field can be checked at once.
    QCoreApplication::sendEvent(&bar, &change);
    EXPECT_TRUE(field("radioMeanLineEdit").isEmpty());
}

} // namespace
