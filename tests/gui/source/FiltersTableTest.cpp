// The beam filters table of the source editor: adding, removing and editing filters as guarded edits on a
// real World, the live check of typed materials, and the density taken from the periodic table.

#include "interface/worldWidget/source/SourceWidget.h"

#include "SourceEditorTestWorld.h"
#include "support/TypedEntry.h"
#include "widgets/FormulaField.h"
#include "widgets/SpinBox.h"
#include "widgets/WorldAccessor.h"
#include "image/ImageFileUtils.h"
#include "image/MemoryImageUtils.h"
#include "support/ModalResponder.h"
#include "support/Screenshot.h"
#include "support/ShownToolTips.h"
#include "support/TempDir.h"
#include "world/PeriodicTable.h"
#include "world/World.h"

#include <boost/filesystem/operations.hpp>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

namespace fs = boost::filesystem;

namespace {

FilterSettings filter(const std::string& name, double length, double density) {
    FilterSettings f;
    f.name = name;
    f.length = length;
    f.density = density;
    return f;
}

class FiltersTable : public SourceEditorTestWorld {
protected:
    void SetUp() override {
        SourceEditorTestWorld::SetUp();
        world.filters.clear();
    }

    QTableWidget* table(SourceWidget& editor) { return editor.findChild<QTableWidget*>("filtersTableWidget"); }
    QComboBox* combo(SourceWidget& editor, int row) {
        return qobject_cast<QComboBox*>(table(editor)->cellWidget(row, 1));
    }
    SpinBox* density(SourceWidget& editor, int row) {
        return qobject_cast<SpinBox*>(table(editor)->cellWidget(row, 2));
    }
    SpinBox* thickness(SourceWidget& editor, int row) {
        return qobject_cast<SpinBox*>(table(editor)->cellWidget(row, 3));
    }
    QPushButton* removeButton(SourceWidget& editor, int row) {
        return qobject_cast<QPushButton*>(table(editor)->cellWidget(row, 0));
    }
    // Types the text into a row's material combo, then Enter when asked.
    void type(SourceWidget& editor, int row, const QString& text, bool enter) {
        QLineEdit* edit = combo(editor, row)->lineEdit();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
        if (enter) {
            QTest::keyClick(edit, Qt::Key_Return);
        }
    }
    // Expects the tool tip that the editor's delayed call shows (empty: none) since the case began, then
    // hides it again.
    void expectDelayedToolTip(const QString& expected) {
        if (expected.isEmpty()) {
            QTest::qWait(300); // three times the delay
            EXPECT_TRUE(shownTips.texts.isEmpty()) << shownTips.texts.join(" | ").toStdString();
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return shownTips.texts.contains(expected); }, 10000))
                << "shown: '" << shownTips.texts.join(" | ").toStdString() << "'";
        }
        QToolTip::hideText(); // a hidden tool tip goes a moment later
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 10000));
        shownTips.texts.clear();
    }

    ShownToolTips shownTips;
};

TEST_F(FiltersTable, AddingToAnEmptyListShowsOneCopperRow) {
    SourceWidget editor(world);
    editor.show();
    EXPECT_FALSE(table(editor)->isVisible());

    QTest::mouseClick(editor.findChild<QPushButton*>("addFilterButton"), Qt::LeftButton);

    ASSERT_EQ(world.filters.size(), 1u);
    EXPECT_EQ(world.filters[0], filter("Cu", 0.001, 8940.0));
    EXPECT_EQ(geometry.count(), 1);
    EXPECT_TRUE(table(editor)->isVisible());
    ASSERT_EQ(table(editor)->rowCount(), 1);
    EXPECT_EQ(combo(editor, 0)->currentText(), "Cu");
    EXPECT_NEAR(density(editor, 0)->value(), 8.94, 0.005);
    EXPECT_DOUBLE_EQ(thickness(editor, 0)->value(), 0.001);
    EXPECT_EQ(combo(editor, 0)->findText("empty"), -1);
    EXPECT_EQ(combo(editor, 0)->itemText(0), QString::fromStdString(PeriodicTable::getInstance().getElementNames()[1]));
    EXPECT_EQ(density(editor, 0)->unit(), QString("g/cm") + QChar(0x00B3));
}

TEST_F(FiltersTable, RemovingTheFirstOfThreeKeepsTheOthersInOrder) {
    world.filters = {filter("Cu", 0.001, 8940), filter("Al", 0.002, 2700), filter("Sn", 0.003, 7310)};
    SourceWidget editor(world);
    editor.show();
    ASSERT_EQ(table(editor)->rowCount(), 3);

    QTest::mouseClick(removeButton(editor, 0), Qt::LeftButton);

    ASSERT_EQ(world.filters.size(), 2u);
    EXPECT_EQ(world.filters[0].name, "Al");
    EXPECT_EQ(world.filters[1].name, "Sn");
    EXPECT_EQ(geometry.count(), 1);
    ASSERT_EQ(table(editor)->rowCount(), 2);
    EXPECT_EQ(combo(editor, 0)->currentText(), "Al");
    EXPECT_EQ(combo(editor, 1)->currentText(), "Sn");

    // The rebuilt rows refer to their new places: removing row 1 now removes "Sn".
    QTest::mouseClick(removeButton(editor, 1), Qt::LeftButton);
    ASSERT_EQ(world.filters.size(), 1u);
    EXPECT_EQ(world.filters[0].name, "Al");
}

TEST_F(FiltersTable, RefusedEditsLeaveTheWorldAndShowItsValues) {
    world.filters = {filter("Cu", 0.001, 8940)};
    writeRadiograph();
    SourceWidget editor(world);
    editor.show();
    const std::vector<FilterSettings> before = world.filters;

    ModalResponder responder;
    responder.pressEscape().pressEscape().pressEscape().pressEscape().pressEscape();
    QTest::mouseClick(editor.findChild<QPushButton*>("addFilterButton"), Qt::LeftButton);
    QTest::mouseClick(removeButton(editor, 0), Qt::LeftButton);
    density(editor, 0)->setValue(2.7);
    thickness(editor, 0)->setValue(0.005);
    editor.filterMaterialChosen(0, "Al");

    EXPECT_EQ(responder.seen().size(), 5u);
    EXPECT_EQ(world.filters, before);
    EXPECT_EQ(table(editor)->rowCount(), 1);
    EXPECT_NEAR(density(editor, 0)->value(), 8.94, 0.005);
    EXPECT_DOUBLE_EQ(thickness(editor, 0)->value(), 0.001);
    EXPECT_EQ(combo(editor, 0)->currentText(), "Cu");
    EXPECT_EQ(geometry.count() + projection.count(), 0);

    // Accepted, the same edits write the World.
    responder.press(QDialogButtonBox::Ok).press(QDialogButtonBox::Ok);
    density(editor, 0)->setValue(2.7);
    thickness(editor, 0)->setValue(0.005);
    EXPECT_DOUBLE_EQ(world.filters[0].density, 2700.0);
    EXPECT_DOUBLE_EQ(world.filters[0].length, 0.005);
    EXPECT_EQ(geometry.count(), 2);
}

// A filter without matter would be left out of the beam: its density entry refuses 0 as typed, as an
// object's does, and the World keeps its density.
TEST_F(FiltersTable, ADensityOfZeroIsRefusedAsTyped) {
    world.filters = {filter("Al", 0.001, 2700)};
    SourceWidget editor(world);
    editor.show();
    SpinBox* entry = density(editor, 0);
    const QString shown = entry->text();
    QSignalSpy tooltips(entry, &SpinBox::showErrorTooltip);
    typeIntoEntry(entry, "0");
    EXPECT_DOUBLE_EQ(world.filters[0].density, 2700.0);
    EXPECT_EQ(entry->text(), QString::fromUtf8("0 g/cm\u00b3")) << "the refused text stays on show";
    QTest::keyClick(entry, Qt::Key_Escape);
    EXPECT_EQ(entry->text(), shown);
    ASSERT_EQ(tooltips.count(), 1);
    EXPECT_EQ(tooltips[0][0].toString(), QString::fromUtf8("'0 g/cm\u00b3' must be greater than 0 g/cm\u00b3"));
    EXPECT_EQ(geometry.count(), 0);
}

// A material chosen or typed with Enter is taken with the element's density; one that gives no material is
// refused as typed: it stays on show, red, with the material's reason, and the filter keeps its own.
TEST_F(FiltersTable, MaterialChoices) {
    struct Case {
        QString text;
        bool enter;        // typed with Enter; else chosen from the list
        std::string name;  // stored name afterwards
        double density;    // stored density afterwards, kg/m3
        QString toolTip;   // shown 100 ms later
        int announcements; // projection announcements
    };
    const double aluminium = PeriodicTable::getInstance().density(13);
    const QString aluminiumRefused = FormulaField::materialRefusal("Aluminium");
    const QString xq9Refused = FormulaField::materialRefusal("Xq9");
    ASSERT_TRUE(aluminiumRefused.startsWith("'Aluminium' is no material: ")) << aluminiumRefused.toStdString();
    const Case cases[] = {
        {"Al", true, "Al", aluminium, "Density automatically imported.", 1},
        {"Fe", false, "Fe", PeriodicTable::getInstance().density(26), "Density automatically imported.", 1},
        // The list offers element names, which the formula parser does not read.
        {"Aluminium", false, "Cu", 8940.0, aluminiumRefused, 0},
        {"H2O", true, "H2O", 8940.0, "Density unknown. Specify it manually.", 1},
        {"Xq9", true, "Cu", 8940.0, xq9Refused, 0},
        {"Cu", false, "Cu", 8940.0, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        world.filters = {filter("Cu", 0.001, 8940)};
        SourceWidget editor(world);
        editor.show();
        projection.clear();
        if (c.enter) {
            type(editor, 0, c.text, true);
        } else {
            combo(editor, 0)->setCurrentText(c.text);
            editor.filterMaterialChosen(0, c.text);
        }
        EXPECT_EQ(world.filters[0].name, c.name);
        EXPECT_DOUBLE_EQ(world.filters[0].density, c.density);
        EXPECT_EQ(projection.count(), c.announcements);
        const bool refused = c.toolTip.contains("is no material");
        EXPECT_EQ(combo(editor, 0)->currentText(), refused ? c.text : QString::fromStdString(c.name));
        EXPECT_NEAR(density(editor, 0)->value(), 0.001 * c.density, 0.005);
        EXPECT_EQ(combo(editor, 0)->styleSheet(),
                  refused ? SourceWidget::invalidMaterialStyle : SourceWidget::plainMaterialStyle);
        expectDelayedToolTip(c.toolTip);
    }
}

TEST_F(FiltersTable, TypingColoursTheMaterialByValidity) {
    world.filters = {filter("Cu", 0.001, 8940)};
    SourceWidget editor(world);
    editor.show();
    const struct {
        QString text;
        const char* style;
    } cases[] = {{"Fe", SourceWidget::validMaterialStyle},
                 {"CaCO3", SourceWidget::validMaterialStyle},
                 {"Xq9", SourceWidget::invalidMaterialStyle},
                 {"", SourceWidget::invalidMaterialStyle}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        type(editor, 0, c.text, false);
        EXPECT_EQ(combo(editor, 0)->styleSheet(), c.style);
    }
    EXPECT_EQ(world.filters[0].name, "Cu");
    EXPECT_EQ(projection.count(), 0);
}

TEST_F(FiltersTable, ScreenshotWithAValidAndAnInvalidRow) {
    world.filters = {filter("Cu", 0.001, 8940), filter("Al", 0.0005, 2700)};
    SourceWidget editor(world);
    editor.resize(420, 200);
    editor.show();
    type(editor, 1, "Xq9", false);
    QApplication::processEvents();

    const QImage shot = saveScreenshot(&editor, "two-rows-one-invalid");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    EXPECT_TRUE(childDiffersFromBackground(shot, &editor, table(editor)));
    const QPoint centre = combo(editor, 1)->mapTo(&editor, combo(editor, 1)->rect().center());
    const QColor colour = shot.pixelColor(centre.x() - combo(editor, 1)->width() / 3, centre.y());
    EXPECT_GT(colour.red(), 90);
    EXPECT_LT(colour.green(), 60);
}

// A material typed that gives none, entered, stays on show, red, with its reason as the cell's tool tip and on the
// line under the filters, as a refused number of the row does; the filter keeps its own. Escape shows it again
// and the line goes; a material entered in its place is taken and ends the refusal.
TEST_F(FiltersTable, ARefusedMaterialIsSaidUnderTheFiltersUntilMendedOrCancelled) {
    world.filters = {filter("Cu", 0.001, 8940), filter("Al", 0.0005, 2700)};
    SourceWidget editor(world);
    editor.resize(420, 700);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    auto* line = editor.findChild<QLabel*>("refusalLine", Qt::FindDirectChildrenOnly);
    ASSERT_NE(line, nullptr);
    const QString reason = FormulaField::materialRefusal("Xq9");

    type(editor, 1, "Xq9", true);
    EXPECT_EQ(combo(editor, 1)->currentText(), "Xq9");
    EXPECT_EQ(combo(editor, 1)->styleSheet(), SourceWidget::invalidMaterialStyle);
    EXPECT_EQ(combo(editor, 1)->toolTip(), reason);
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->text(), reason);
    EXPECT_EQ(world.filters[1].name, "Al");
    expectDelayedToolTip(reason);
    const QImage shot = saveScreenshot(&editor, "material-refused");
    EXPECT_TRUE(childDiffersFromBackground(shot, &editor, line));

    // Another refusal of the row, its thickness's, is said on a line of its own after the material's.
    typeIntoEntry(thickness(editor, 1), "-3");
    EXPECT_EQ(line->text(), reason + QString::fromUtf8("\n'-3 \u00b5m' is smaller than the authorized minimum of 0 \u00b5m"));
    QTest::keyClick(thickness(editor, 1), Qt::Key_Escape);
    EXPECT_EQ(line->text(), reason);

    // Escape where the keyboard is once the cell is clicked into.
    QTest::mouseClick(combo(editor, 1)->lineEdit(), Qt::LeftButton);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(combo(editor, 1)->currentText(), "Al");
    EXPECT_EQ(combo(editor, 1)->styleSheet(), SourceWidget::plainMaterialStyle);
    EXPECT_FALSE(line->isVisible());

    type(editor, 1, "Xq9", true);
    EXPECT_TRUE(line->isVisible());
    type(editor, 1, "Fe", true);
    EXPECT_EQ(world.filters[1].name, "Fe");
    EXPECT_DOUBLE_EQ(world.filters[1].density, PeriodicTable::getInstance().density(26));
    EXPECT_EQ(combo(editor, 1)->currentText(), "Fe");
    EXPECT_EQ(combo(editor, 1)->styleSheet(), SourceWidget::plainMaterialStyle);
    EXPECT_FALSE(line->isVisible());
}

} // namespace
