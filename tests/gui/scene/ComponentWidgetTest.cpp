// The component and sub-component editors on a real World: the scale link at start, the unit rules of the
// transformation cells, the record looked up again after the list changed, bound sub-components, the material
// state per case, guards refused and accepted, and the catalogue operations through the dialog.

#include "interface/worldWidget/scene/ComponentWidget.h"
#include "interface/worldWidget/scene/SubComponentWidget.h"

#include "SceneFixture.h"
#include "support/ModalResponder.h"
#include "support/Screenshot.h"
#include "support/TypedEntry.h"
#include "widgets/SpinBox.h"
#include "widgets/WorldAccessor.h"
#include "world/CompositeMaterial.h"
#include "world/PeriodicTable.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Tests compare these with styleSheet() character by character, so a changed space or colour in
// the editors fails here too. Green marks a formula that gives a material, red one that does not.
const QString green = "QLineEdit { background: rgb(5, 127, 68); selection-background-color: rgb(125, 125, 125); }";
const QString red = "QLineEdit { background: rgb(125, 18, 20); selection-background-color: rgb(125, 125, 125); }";

// The helpers find widgets by object name, so renaming one in the editors breaks the tests at run
// time, not at compile time. They are static because the lambdas of the material cases call them
// without a fixture object.
class Editor : public SceneFixture {
public:
    // A missing widget is recorded as a failure with its name, yet the null pointer is still
    // returned: ASSERT cannot be used in a function that returns a value. A caller that
    // dereferences it then crashes right after the message.
    template <typename T> static T* child(QWidget* editor, const char* name) {
        T* found = editor->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Rows are translation, rotation and scale, columns the axes x, y and z. The result is null
    // where the cell holds no SpinBox, which the scale link test uses to tell linked scales from
    // separate ones.
    static SpinBox* cell(QWidget* editor, int row, int column) {
        return qobject_cast<SpinBox*>(child<QTableWidget>(editor, "transformationTable")->cellWidget(row, column));
    }
    // Setting the index from code does not emit activated(), which Qt keeps for a user's choice,
    // so the signal is emitted by hand. The ASSERT leaves this helper but not the calling test,
    // which goes on after an unknown entry.
    static void chooseMaterial(QWidget* editor, const QString& entry) {
        auto* list = child<QComboBox>(editor, "friendlyNameComboBox");
        const int index = list->findText(entry);
        ASSERT_GE(index, 0) << entry.toStdString();
        list->setCurrentIndex(index);
        emit list->activated(index);
    }
    // The formula arrives key by key, so the editor also sees the partial ones: "C2H6" passes
    // through "C", "C2" and "C2H". No Return is sent, so the tests that use this expect the record
    // to follow the typing itself.
    static void typeComposition(QWidget* editor, const QString& formula) {
        auto* field = child<QLineEdit>(editor, "compositionEdit");
        field->clear();
        QTest::keyClicks(field, formula);
    }
    // Looks the record up at each call, so it stays right after the component list is replaced. A
    // reference kept from it across such a change would dangle.
    ObjectSample& body() { return world.sampleComponents[0].objectSample; }
};

// The three scales as the record stores them, and whether the editor is expected to start with
// them linked.
struct ScaleStart {
    double x, y, z;
    bool linked;
};

class EditorScaleStart : public Editor, public ::testing::WithParamInterface<ScaleStart> {};

TEST_P(EditorScaleStart, LinksTheScalesWhenTheyDifferByLessThanAThousandth) {
    // The scale must be in the record before the editor is built, since the link state is read
    // straight after construction.
    body().scale = {GetParam().x, GetParam().y, GetParam().z};
    ComponentWidget editor(&world, 0);
    auto* lock = child<QPushButton>(&editor, "lockScaleButton");
    EXPECT_EQ(lock->isChecked(), GetParam().linked);
    EXPECT_EQ(lock->text(), GetParam().linked ? "Unlink scales" : "Link Scales");
    // With linked scales the y column of the scale row has no entry of its own, so the lookup
    // gives null.
    EXPECT_EQ(cell(&editor, 2, 1) == nullptr, GetParam().linked);
}

INSTANTIATE_TEST_SUITE_P(Scales, EditorScaleStart,
                         ::testing::Values(ScaleStart{0.001, 0.001, 0.0010005, true},
                                           ScaleStart{0.001, 0.001, 0.0011, false}, ScaleStart{0.0, 0.0, 0.0, false}));

// Each value picks its own unit: 0.00281383 m is shown as 2.81383 mm and 1.5 m stays in metres.
// Digits are cut by rounding, so -12.3456 mm becomes -12.346 mm.
TEST_F(Editor, TransformationCellsShowTheirWholeTextUnitIncluded) {
    body().translation = glm::dvec3(0.00281383, -0.0123456, 1.5);
    ComponentWidget editor(&world, 0);
    editor.show();
    // Runs the event loop so that the layout is done. Before that the widths measured below would
    // not be those on the screen.
    QTest::qWait(20);
    const char* const shown[] = {"2.81383 mm", "-12.346 mm", "1.5 m"};
    for (int axis = 0; axis < 3; ++axis) {
        SpinBox* translation = cell(&editor, 0, axis);
        EXPECT_EQ(translation->text().toStdString(), shown[axis]);
        QLineEdit* text = translation->findChild<QLineEdit*>();
        const QMargins margins = text->textMargins();
        // The text and its margins together must fit in the line edit, because width() includes
        // the margins.
        EXPECT_LE(text->fontMetrics().horizontalAdvance(translation->text()) + margins.left() + margins.right(),
                  text->width())
            << shown[axis] << ": the unit must not be cut off";
    }
}

// Five edits are made through the component's cells: two angles, two scales and one translation.
// Both spies must count exactly five, so an edit that announces itself twice, or not at all,
// fails.
TEST_F(Editor, CellsStoreRadiansFoldedAndTheSinglePrecisionScale) {
    ComponentWidget editor(&world, 0);
    QSignalSpy moved(&editor, &ComponentWidget::transformationChange);
    QSignalSpy announced(WorldAccessor::instance(), &WorldAccessor::onProjectionParamsModified);
    // A full turn is taken off before storing: 370 becomes 10 degrees, and -370 further down
    // becomes -10, keeping its sign. The factor in the expected values is pi / 180.
    cell(&editor, 1, 0)->setValue(370);
    EXPECT_EQ(cell(&editor, 1, 0)->value(), 10.0);
    EXPECT_DOUBLE_EQ(body().rotation.x, 10 * 0.017453292519943295);
    cell(&editor, 1, 2)->setValue(-370);
    EXPECT_DOUBLE_EQ(body().rotation.z, -10 * 0.017453292519943295);
    // Going to 3 and then back to 1 makes two changes, and both are in the count of five below.
    cell(&editor, 2, 0)->setValue(3);
    cell(&editor, 2, 0)->setValue(1);
    // A shown 1 is stored as 1 / 1000 rounded to single precision and widened again, hence the odd
    // digits. The one-argument vector fills x, y and z, so the comparison also proves that the
    // linked axes followed.
    EXPECT_EQ(body().scale, glm::dvec3(0.0010000000474974513)) << "linked: the three axes";
    cell(&editor, 0, 1)->setValue(0.002);
    EXPECT_DOUBLE_EQ(body().translation.y, 0.002);
    EXPECT_EQ(moved.size(), 5);
    EXPECT_EQ(announced.size(), 5);

    // The same rounding holds in the sub-component editor: a shown 2 is stored as the single
    // precision value of 0.002.
    SubComponentWidget sub(&world, 0, 0);
    cell(&sub, 2, 0)->setValue(2);
    EXPECT_EQ(world.sampleComponents[0].sampleSubComponents[0].objectSample.scale, glm::dvec3(0.0020000000949949026));
}

// The smallest scale (1e-20 m per mesh unit) is shown x 1000, as every scale is: a smaller one is refused
// naming it, never as "must be greater than 0", which 1e-18 is too; the bound as the refusal prints it is
// taken and stored within the validity check's bounds.
TEST_F(Editor, AScaleBelowTheSmallestIsRefusedNamingIt) {
    ComponentWidget editor(&world, 0);
    editor.show();
    SpinBox* scale = cell(&editor, 2, 0);
    ASSERT_NE(scale, nullptr);
    const glm::dvec3 before = body().scale;
    // The typed values are in shown units, 1000 times the stored ones: 1e-18 would store 1e-21,
    // which is below the limit of 1e-20 although it is positive.
    for (const char* typed : {"1e-25", "1e-18", "0", "-1"}) {
        SCOPED_TRACE(typed);
        // Created anew for each value, so the count of one below belongs to that value alone.
        QSignalSpy refusals(scale, &SpinBox::showErrorTooltip);
        retypeEntry(scale, typed);
        EXPECT_EQ(body().scale, before);
        ASSERT_EQ(refusals.count(), 1);
        EXPECT_EQ(refusals[0][0].toString(),
                  QString("'%1' is smaller than the authorized minimum of 1e-17").arg(typed));
    }
    retypeEntry(scale, "1e-17");
    // The entry 1e-17 is divided by 1000. The lower check is the strict one, as a result just
    // under 1e-20 would break the limit; the upper one leaves room for rounding.
    EXPECT_GE(body().scale.x, 1e-20);
    EXPECT_LT(body().scale.x, 1.0001e-20);
    world.initialized = true;
    // Other fields of the fixture's world may be reported here without failing the test: the keys
    // are searched for "scale" alone.
    for (const auto& [key, message] : world.valuesBeyondEditorBounds()) {
        EXPECT_EQ(key.find("scale"), std::string::npos) << message;
    }
}

// One editor looks at component 1 and one at sub-component 1 of component 0, and both records
// disappear. The third looks at component 0, which survives at a new address. An editor that kept
// a pointer instead of looking its record up would write into freed memory.
TEST_F(Editor, AnEditorWhoseRecordIsGoneTouchesNothingAndOneWhoseListMovedFollowsIt) {
    auto gone = std::make_unique<ComponentWidget>(&world, 1);
    SubComponentWidget goneSub(&world, 0, 1);
    ComponentWidget moved(&world, 0);
    // An undo replaces the list with a shorter one: the old storage is freed.
    std::vector<SampleComponent> shorter = {world.sampleComponents[0]};
    // Drops sub-component 1, the record of goneSub, while its parent stays in the list.
    shorter[0].sampleSubComponents.resize(1);
    // Assigning a shorter vector may reuse the old buffer, and then a stale pointer to component 0
    // would still look right. That is why the capacity is given up in the next step.
    world.sampleComponents = shorter;
    world.sampleComponents.shrink_to_fit(); // new storage: the old addresses dangle
    EXPECT_FALSE(gone->hasRecord());
    EXPECT_FALSE(goneSub.hasRecord());
    // Edits in editors without a record must be ignored: there is nothing left to write to.
    cell(gone.get(), 0, 0)->setValue(0.5);
    cell(&goneSub, 0, 0)->setValue(0.5);
    typeComposition(&goneSub, "H2O");
    // The disabled state is checked after updateUI(), the call that brings an editor in line with
    // the world.
    gone->updateUI();
    goneSub.updateUI();
    EXPECT_FALSE(gone->isEnabled());
    EXPECT_FALSE(goneSub.isEnabled());
    // Destroying an editor whose record is gone must work as well, so it is done here explicitly,
    // before the rest of the test.
    gone.reset();

    cell(&moved, 0, 0)->setValue(0.25);
    EXPECT_EQ(world.sampleComponents[0].objectSample.translation.x, 0.25) << "the record in the new storage";
    for (size_t i = 1; i < world.sampleComponents.size(); ++i) {
        EXPECT_EQ(world.sampleComponents[i].objectSample.translation.x, 0.0);
    }
}

// Sub-component 1 is unlinked through its editor and sub-component 0 stays bound. Moving the
// parent by 0.01 along z must then reach the first and leave the second at 0.
TEST_F(Editor, ASubComponentFollowsItsParentOnlyWhileBound) {
    writeRadiograph();
    SubComponentWidget hole(&world, 0, 1);
    auto* link = child<QPushButton>(&hole, "linkTransfo2Parent");
    // The editor is not shown in this test, so isVisible() would be false for its children.
    // isHidden() tells whether the widget itself was hidden, which is why these tests prefer it.
    EXPECT_TRUE(link->isVisible() || !link->isHidden());
    EXPECT_TRUE(child<QWidget>(&hole, "addSubcomponentWidget")->isHidden());
    {
        ModalResponder responder; // toggling the link asks nothing
        QSignalSpy announced(WorldAccessor::instance(), &WorldAccessor::onProjectionParamsModified);
        link->click();
        EXPECT_TRUE(responder.seen().empty());
        EXPECT_EQ(announced.size(), 0);
    }
    EXPECT_FALSE(world.sampleComponents[0].sampleSubComponents[1].bin2parent);
    EXPECT_EQ(link->text(), "Link to parent");

    ComponentWidget component(&world, 0);
    ModalResponder responder;
    // The answer is queued before the edit, because with a radiograph written the move raises a
    // question that must be answered before it is stored.
    responder.press(QDialogButtonBox::Ok);
    cell(&component, 0, 2)->setValue(0.01);
    EXPECT_TRUE(responder.waitForAll());
    EXPECT_DOUBLE_EQ(world.sampleComponents[0].sampleSubComponents[0].objectSample.translation.z, 0.01) << "bound";
    EXPECT_EQ(world.sampleComponents[0].sampleSubComponents[1].objectSample.translation.z, 0.0) << "unbound";

    // A sub-component's own move never moves the parent.
    responder.press(QDialogButtonBox::Ok);
    cell(&hole, 0, 0)->setValue(0.003);
    EXPECT_TRUE(responder.waitForAll());
    EXPECT_EQ(world.sampleComponents[0].sampleSubComponents[1].objectSample.translation.x, 0.003);
    EXPECT_EQ(world.sampleComponents[0].objectSample.translation.x, 0.0);
}

// ---- material state ----

struct MaterialCase {
    // Becomes the suffix of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    bool subComponent;
    // Takes a plain QWidget, so the same steps can run on a component or a sub-component editor.
    std::function<void(QWidget* editor)> act; // on an editor whose record starts without material
    QString entry;                            // the list's current text afterwards
    // 1000 times the shown density: 1.1 g/cm3 is stored as 1100.
    double storedDensity;                     // kg/m3
    double shownDensity;                      // g/cm3
    QString style;
    // Whether the button is enabled, and its tool tip, are compared just when the button is
    // expected to be shown.
    bool addShown, addEnabled;
    QString addToolTip;
    // The first flag stands for the edit and the remove button together, which appear and
    // disappear as a pair.
    bool editShown, getDensityShown;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MaterialCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const MaterialCase& c, std::ostream* os) {
    *os << c.name;
}

class EditorMaterialState : public Editor, public ::testing::WithParamInterface<MaterialCase> {};

TEST_P(EditorMaterialState, ShowsTheFieldsAndButtonsOfTheCase) {
    const MaterialCase& c = GetParam();
    // Needed for the red field: in a world not yet initialized, a sub-component without material
    // is shown green.
    world.initialized = true;
    std::unique_ptr<QWidget> editor;
    if (c.subComponent) {
        editor = std::make_unique<SubComponentWidget>(&world, 0, 0);
    } else {
        editor = std::make_unique<ComponentWidget>(&world, 0);
    }
    c.act(editor.get());
    // Read after the action, so the checks compare what the edit stored with what the editor
    // shows.
    const ObjectSample& o = c.subComponent ? world.sampleComponents[0].sampleSubComponents[0].objectSample : body();
    EXPECT_EQ(child<QComboBox>(editor.get(), "friendlyNameComboBox")->currentText(), c.entry);
    EXPECT_DOUBLE_EQ(o.getDensity(), c.storedDensity);
    EXPECT_DOUBLE_EQ(child<SpinBox>(editor.get(), "densitySpinBox")->value(), c.shownDensity);
    EXPECT_EQ(child<QLineEdit>(editor.get(), "compositionEdit")->styleSheet(), c.style);
    EXPECT_EQ(!child<QWidget>(editor.get(), "addMaterialButton")->isHidden(), c.addShown);
    if (c.addShown) {
        EXPECT_EQ(child<QWidget>(editor.get(), "addMaterialButton")->isEnabled(), c.addEnabled);
        EXPECT_EQ(child<QWidget>(editor.get(), "addMaterialButton")->toolTip(), c.addToolTip);
    }
    EXPECT_EQ(!child<QWidget>(editor.get(), "editMaterialButton")->isHidden(), c.editShown);
    EXPECT_EQ(!child<QWidget>(editor.get(), "removeMaterialButton")->isHidden(), c.editShown);
    EXPECT_EQ(!child<QWidget>(editor.get(), "autoDensityPushButton")->isHidden(), c.getDensityShown);
}

// Takes the density in g/cm3 as shown. It uses setValue() and thus skips the checks on typed text
// that the tests with typed entries cover.
void setDensity(QWidget* editor, double shown) {
    editor->findChild<SpinBox*>("densitySpinBox")->setValue(shown);
}

// The tool tips of the add button: formula or density is not usable yet, the formula is a single
// element, or the material can be saved. The second is also the text of the message when saving an
// element is refused.
const QString setup = "Setup correct material formula and density";
const QString single = "Can't add basic chemical element to custom composite material list";
const QString save = "Save current material";

// The colour judges the formula alone: "C2H6" without density is green, and "H2Qx" with density 1
// is red. Saving needs both, and more than one element. For "Fe" a missing density is named first;
// with density 7 the tool tip changes to the one about single elements. The button that fetches a
// density appears for an element, with or without a density. A catalogue entry has an empty style
// and no add button.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditorMaterialState,
    ::testing::Values(
        MaterialCase{"CatalogueCompound", false, [](QWidget* e) { Editor::chooseMaterial(e, "Water"); }, "Water", 1000,
                     1, "", false, false, "", false, false},
        MaterialCase{"CustomAfterCatalogueStoresAndShowsZero", false,
                     [](QWidget* e) {
                         // Leaving a catalogue entry for "<custom>" does not keep its values: the
                         // density of 1000 goes back to 0.
                         Editor::chooseMaterial(e, "Water");
                         Editor::chooseMaterial(e, "<custom>");
                     },
                     "<custom>", 0, 0, red, true, false, setup, false, false},
        MaterialCase{"CatalogueDensityChanged", false,
                     [](QWidget* e) {
                         // A density other than the catalogue's turns the entry into "<custom>"
                         // but keeps the formula, so the field is green and the material can be
                         // saved.
                         Editor::chooseMaterial(e, "Water");
                         setDensity(e, 1.1);
                     },
                     "<custom>", 1100, 1.1, green, true, true, save, false, false},
        MaterialCase{"ValidCompoundWithDensity", false,
                     [](QWidget* e) {
                         Editor::typeComposition(e, "C2H6");
                         setDensity(e, 0.5);
                     },
                     "<custom>", 500, 0.5, green, true, true, save, false, false},
        MaterialCase{"ValidCompoundWithoutDensity", false, [](QWidget* e) { Editor::typeComposition(e, "C2H6"); },
                     "<custom>", 0, 0, green, true, false, setup, false, false},
        MaterialCase{"InvalidFormula", false,
                     [](QWidget* e) {
                         // The typing passes through the valid "H" and "H2" before the formula
                         // becomes invalid, and the last state is the one that counts. The density
                         // is stored even so.
                         Editor::typeComposition(e, "H2Qx");
                         setDensity(e, 1);
                     },
                     "<custom>", 1000, 1, red, true, false, setup, false, false},
        MaterialCase{"ElementWithDensity", false,
                     [](QWidget* e) {
                         Editor::typeComposition(e, "Fe");
                         setDensity(e, 7);
                     },
                     "<custom>", 7000, 7, green, true, false, single, false, true},
        MaterialCase{"ElementWithoutDensity", false, [](QWidget* e) { Editor::typeComposition(e, "Fe"); }, "<custom>",
                     0, 0, green, true, false, setup, false, true},
        MaterialCase{"SubComponentCompoundWithoutDensity", true, [](QWidget* e) { Editor::typeComposition(e, "C2H6"); },
                     "<custom>", 0, 0, green, true, false, setup, false, false},
        MaterialCase{"SubComponentInvalidFormula", true, [](QWidget* e) { Editor::typeComposition(e, "H2Qx"); },
                     "<custom>", 0, 0, red, true, false, setup, false, false},
        MaterialCase{"SubComponentCatalogue", true, [](QWidget* e) { Editor::chooseMaterial(e, "Water"); }, "Water",
                     1000, 1, "", false, false, "", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Two editors are built, one on each side of the flag, because the colour is checked as it is
// after construction.
TEST_F(Editor, ASubComponentWithoutMaterialIsGreenUntilTheWorldIsInitialized) {
    SubComponentWidget before(&world, 0, 0);
    EXPECT_EQ(child<QLineEdit>(&before, "compositionEdit")->styleSheet(), green);
    world.initialized = true;
    SubComponentWidget after(&world, 0, 0);
    EXPECT_EQ(child<QLineEdit>(&after, "compositionEdit")->styleSheet(), red);
}

TEST_F(Editor, ZeroAndNegativeDensitiesAreRefusedAsTyped) {
    ComponentWidget editor(&world, 0);
    editor.show();
    typeComposition(&editor, "Fe");
    auto* density = child<SpinBox>(&editor, "densitySpinBox");
    // Gives the record a valid density first, so that the refusals have a value to preserve.
    typeIntoEntry(density, "7.9");
    ASSERT_NEAR(body().getDensity(), 7900.0, 1e-9);
    // Starts after 7.9 was accepted, so its final count of zero covers the refused entries and the
    // escapes alone.
    QSignalSpy projection(WorldAccessor::instance(), &WorldAccessor::onProjectionParamsModified);
    for (const QString typed : {"0", "-1"}) {
        SCOPED_TRACE(typed.toStdString());
        QSignalSpy tooltips(density, &SpinBox::showErrorTooltip);
        typeIntoEntry(density, typed);
        EXPECT_NEAR(body().getDensity(), 7900.0, 1e-9);
        // The refused text stays in the entry while the record keeps 7900, so the two differ until
        // Escape brings back 7.9.
        EXPECT_EQ(density->text(), typed + QString::fromUtf8(" g/cm\u00b3")) << "on show until cancelled";
        ASSERT_EQ(tooltips.count(), 1);
        EXPECT_EQ(tooltips[0][0].toString(),
                  "'" + typed + QString::fromUtf8(" g/cm\u00b3' must be greater than 0 g/cm\u00b3"));
        QTest::keyClick(density, Qt::Key_Escape);
        EXPECT_EQ(density->text(), QString::fromUtf8("7.9 g/cm\u00b3"));
    }
    EXPECT_EQ(projection.count(), 0);
}

TEST_F(Editor, GetDensityTakesTheElementTableAndIsGuarded) {
    ComponentWidget editor(&world, 0);
    typeComposition(&editor, "Fe");
    PeriodicTable& table = PeriodicTable::getInstance(true);
    // The expected density is read from the table, so the test holds whatever value the table has
    // for iron.
    const double iron = table.density(table.atomicNumber("Fe"));

    // Written after the formula was typed, so that the button is the first edit that has to ask.
    writeRadiograph();
    ModalResponder responder;
    responder.press(QDialogButtonBox::Cancel);
    child<QPushButton>(&editor, "autoDensityPushButton")->click();
    EXPECT_TRUE(responder.waitForAll());
    EXPECT_EQ(body().getDensity(), 0.0) << "refused: nothing written";

    responder.press(QDialogButtonBox::Ok);
    child<QPushButton>(&editor, "autoDensityPushButton")->click();
    EXPECT_TRUE(responder.waitForAll());
    // Compared exactly: the record takes the table's value, not the rounded one on show, which the
    // next check allows to be off by 1 %.
    EXPECT_EQ(body().getDensity(), iron);
    EXPECT_NEAR(child<SpinBox>(&editor, "densitySpinBox")->value() * 1000, iron, iron * 0.01) << "two digits shown";
}

// The list names the catalogue entry whose composition and density the record holds, whatever path led there
// (a formula typed, "Get density", a density typed), and otherwise shows "<custom>" and says why: in its tool
// tip always, and in a line under the fields when the catalogue holds the composition at another density (the
// density entry shows both alike, 2.7 g/cm³).
TEST_F(Editor, TheListNamesTheCatalogueEntryTheRecordIsWhateverPathLedThere) {
    ComponentWidget editor(&world, 0);
    editor.resize(500, 700);
    editor.show();
    auto* list = child<QComboBox>(&editor, "friendlyNameComboBox");
    auto* note = child<QLabel>(&editor, "catalogueNote");
    auto* density = child<SpinBox>(&editor, "densitySpinBox");
    const QString differs = QString::fromUtf8(
        "Custom: the catalogue's Aluminium has this composition at 2.6989 g/cm\u00b3; this material's density is "
        "2.7 g/cm\u00b3.");
    const QString unknown = "Custom: no material of the catalogue has this composition.";
    // The steps share one editor, and each starts from the record the last one left, so their
    // order matters. "Al2" is recognised as Aluminium because the step before it set the density
    // to 2.6989.
    const struct {
        const char* step;
        std::function<void()> act;
        QString entry;
        QString why; // the tool tip's second line; empty for a catalogue entry
        bool noteShown;
    } steps[] = {
        {"Al typed, then 2.7", [&] { typeComposition(&editor, "Al"), typeIntoEntry(density, "2.7"); }, "<custom>",
         differs, true},
        {"Get density", [&] { QTest::mouseClick(child<QPushButton>(&editor, "autoDensityPushButton"), Qt::LeftButton); },
         "Aluminium", "", false},
        {"2.7 typed", [&] { typeIntoEntry(density, "2.7"); }, "<custom>", differs, true},
        {"the catalogue's 2.6989 typed", [&] { typeIntoEntry(density, "2.6989"); }, "Aluminium", "", false},
        {"Al2, the same composition", [&] { typeComposition(&editor, "Al2"); }, "Aluminium", "", false},
        {"C2H6", [&] { typeComposition(&editor, "C2H6"); }, "<custom>", unknown, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        step.act();
        EXPECT_EQ(list->currentText(), step.entry);
        EXPECT_EQ(list->toolTip(), step.why.isEmpty() ? QString("Select a material") : "Select a material\n" + step.why);
        // isVisible() can be used here because the editor has been shown. The note stays hidden
        // for an unknown composition, whose reason is in the tool tip alone.
        EXPECT_EQ(note->isVisible(), step.noteShown);
        if (step.noteShown) {
            EXPECT_EQ(note->text(), step.why);
            const QImage shot = saveScreenshot(&editor, "custom-aluminium-density");
            EXPECT_TRUE(isNotOneFlatColour(shot));
            EXPECT_TRUE(childDiffersFromBackground(shot, &editor, note));
        }
        // A catalogue entry shows no button to save it again.
        EXPECT_EQ(child<QWidget>(&editor, "addMaterialButton")->isHidden(), step.why.isEmpty());
    }
    PeriodicTable& table = PeriodicTable::getInstance(true);
    typeComposition(&editor, "Al");
    QTest::mouseClick(child<QPushButton>(&editor, "autoDensityPushButton"), Qt::LeftButton);
    // After the detour over "C2H6" the button restores the element's density. It is compared with
    // the catalogue's by sameCatalogueDensity() rather than for strict equality.
    EXPECT_TRUE(sameCatalogueDensity(body().getDensity(), table.findCompositeMaterial("Aluminium")->getDensity()));
}

TEST_F(Editor, ARefusedGuardPutsTheRecordsValuesBack) {
    // The record is filled directly, before the editor exists and before a radiograph is written,
    // so no question is raised by this setup.
    body().setMaterialFromFormula("H2O");
    body().setDensity(1000);
    ComponentWidget editor(&world, 0);
    writeRadiograph();
    ModalResponder responder;
    // One Cancel for each of the four edits below: density, formula, catalogue entry and
    // translation.
    for (int i = 0; i < 4; ++i) {
        responder.press(QDialogButtonBox::Cancel);
    }
    setDensity(&editor, 2.5);
    // A single letter, so the typing raises one question. A longer formula could ask again at
    // later keys and use up answers meant for the next edits.
    typeComposition(&editor, "C");
    chooseMaterial(&editor, "PMMA");
    cell(&editor, 0, 0)->setValue(0.5);
    EXPECT_TRUE(responder.waitForAll());
    // Exactly four: neither emptying the formula field nor putting the old values back may ask
    // again.
    EXPECT_EQ(responder.seen().size(), 4u);
    EXPECT_EQ(body().getDensity(), 1000.0);
    EXPECT_EQ(body().getMaterialFormula(), "H2O");
    EXPECT_EQ(body().translation.x, 0.0);
    EXPECT_EQ(child<SpinBox>(&editor, "densitySpinBox")->value(), 1.0);
    EXPECT_EQ(child<QLineEdit>(&editor, "compositionEdit")->text(), "H2O");
    EXPECT_EQ(child<QComboBox>(&editor, "friendlyNameComboBox")->currentText(),
              QString::fromStdString(body().getMaterialFriendlyName()));
    EXPECT_EQ(cell(&editor, 0, 0)->value(), 0.0);
}

TEST_F(Editor, SaveEditAndRemoveAUserMaterialChangeTheCatalogueAndTheRecord) {
    ComponentWidget editor(&world, 0);
    typeComposition(&editor, "C2H6");
    setDensity(&editor, 0.5);
    ModalResponder responder;
    // The steps are queued before the button is used, and run on the dialog once it is open.
    responder.act([](QWidget* dialog) {
        dialog->findChild<QLineEdit*>("friendlyNameEdit")->setText("Ethane ice");
        dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
    // Emits the signal that the editor listens to, with no mouse event and no click() involved.
    child<QPushButton>(&editor, "addMaterialButton")->pressed();
    EXPECT_TRUE(responder.waitForAll());
    PeriodicTable& table = PeriodicTable::getInstance(true);
    ASSERT_TRUE(table.hasCompositeMaterial("Ethane ice"));
    EXPECT_EQ(body().getMaterialFriendlyName(), "Ethane ice");
    EXPECT_EQ(child<QComboBox>(&editor, "friendlyNameComboBox")->currentText(), "Ethane ice");
    EXPECT_FALSE(child<QWidget>(&editor, "editMaterialButton")->isHidden());

    // Editing the entry changes the record too: formula and density are what the radiographs then use.
    responder.act([](QWidget* dialog) {
        auto* formula = dialog->findChild<QLineEdit*>("compositionEdit");
        formula->clear();
        QTest::keyClicks(formula, "C3H8");
        dialog->findChild<SpinBox*>("densitySpinBox")->setValue(0.6);
        dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
    child<QPushButton>(&editor, "editMaterialButton")->pressed();
    EXPECT_TRUE(responder.waitForAll());
    // The record held the material under the name that was edited, so it must follow from "C2H6"
    // at 500 to "C3H8" at 600 while the name stays.
    EXPECT_EQ(body().getMaterialFormula(), "C3H8");
    EXPECT_DOUBLE_EQ(body().getDensity(), 600);
    EXPECT_EQ(child<QLineEdit>(&editor, "compositionEdit")->text(), "C3H8");
    EXPECT_EQ(child<QComboBox>(&editor, "friendlyNameComboBox")->currentText(), "Ethane ice");

    // Removing asks for one confirmation, which is answered with Ok.
    responder.press(QDialogButtonBox::Ok);
    child<QPushButton>(&editor, "removeMaterialButton")->pressed();
    EXPECT_TRUE(responder.waitForAll());
    EXPECT_FALSE(table.hasCompositeMaterial("Ethane ice"));
    // Removing the entry also empties the record: formula and density are not kept as a custom
    // material.
    EXPECT_FALSE(body().hasMaterial());
    EXPECT_EQ(body().getDensity(), 0.0);
    EXPECT_EQ(child<QComboBox>(&editor, "friendlyNameComboBox")->currentText(), "<custom>");
}

TEST_F(Editor, SavingASingleElementIsRefusedWithItsMessage) {
    ComponentWidget editor(&world, 0);
    typeComposition(&editor, "Fe");
    setDensity(&editor, 7);
    ModalResponder responder;
    // Two dialogs follow each other: the one that asks for the name, filled in and accepted here,
    // and then the message with the refusal. The answers must be queued in that order.
    responder.act([](QWidget* dialog) {
        dialog->findChild<QLineEdit*>("friendlyNameEdit")->setText("Iron block");
        dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
    responder.press(QDialogButtonBox::Ok);
    // The add button is disabled for a single element, so click() would do nothing. Emitting
    // pressed() reaches the handler all the same and tests its own refusal.
    child<QPushButton>(&editor, "addMaterialButton")->pressed();
    EXPECT_TRUE(responder.waitForAll());
    // Stops the test here if the message did not appear, as the checks below index the second
    // dialog.
    ASSERT_EQ(responder.seen().size(), 2u);
    EXPECT_EQ(responder.seen()[1].title, "Operation failed");
    EXPECT_EQ(responder.seen()[1].text, single);
    EXPECT_FALSE(PeriodicTable::getInstance(true).hasCompositeMaterial("Iron block"));
}

// A composition that gives no material is refused as it is typed: the field turns red, with the reason as its
// tool tip and on the line under the material fields, and the record keeps its material; Escape shows that
// material again. A valid one typed after it is taken.
TEST_F(Editor, ARefusedCompositionSaysWhyKeepsTheMaterialAndEscapeBringsItBack) {
    body().setMaterialFromFormula("Cu");
    body().setDensity(8960);
    ComponentWidget editor(&world, 0);
    editor.resize(360, 700);
    editor.show();
    // Visibility and focus are checked and used below, which needs a window that is really on the
    // screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    QSignalSpy projection(WorldAccessor::instance(), &WorldAccessor::onProjectionParamsModified);
    auto* field = child<QLineEdit>(&editor, "compositionEdit");
    auto* line = child<QLabel>(&editor, "refusalLine");
    auto* add = child<QWidget>(&editor, "addMaterialButton");
    // Remembered rather than written out, so that the check after Escape asks for the look the
    // record's own material had at the start.
    const QString recordsStyle = field->styleSheet();
    // None of these passes through a valid formula on the way: "X", "Xx" and "Xx9" are all
    // refused. The record can therefore be expected to hold "Cu" throughout.
    const struct {
        const char* typed;
        const char* reason; // a part of what the reason says
    } cases[] = {{"Xx9", "\"Xx\" at position 1"},
                 {"abc", "position 1"},
                 {"0", "starts with an element symbol"},
                 {"", "the formula is empty"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        field->setFocus();
        // The selection makes the first key replace the old text instead of adding to it.
        field->selectAll();
        // keyClicks() with an empty string sends no key, so the selected text is deleted with
        // Backspace.
        if (QString(c.typed).isEmpty()) {
            QTest::keyClick(field, Qt::Key_Backspace);
        } else {
            QTest::keyClicks(field, c.typed);
        }
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(field->styleSheet(), red);
        EXPECT_TRUE(field->toolTip().startsWith(QString("'") + c.typed + "' is no material: "))
            << field->toolTip().toStdString();
        EXPECT_TRUE(field->toolTip().contains(c.reason)) << field->toolTip().toStdString();
        EXPECT_TRUE(line->isVisible());
        EXPECT_EQ(line->text(), field->toolTip());
        EXPECT_EQ(body().getMaterialFormula(), "Cu") << "nothing stored";
        // Either way will do: the button may be hidden or shown disabled.
        EXPECT_FALSE(add->isVisible() && add->isEnabled()) << "no material to save";
        if (QString(c.typed) == "Xx9") {
            const QImage shot = saveScreenshot(&editor, "refused-composition");
            EXPECT_TRUE(childDiffersFromBackground(shot, &editor, line));
        }
        QTest::keyClick(field, Qt::Key_Escape);
        EXPECT_EQ(field->text(), "Cu");
        EXPECT_EQ(field->styleSheet(), recordsStyle) << "the record's material, judged again";
        EXPECT_TRUE(field->toolTip().isEmpty());
        EXPECT_FALSE(line->isVisible());
    }
    EXPECT_EQ(projection.count(), 0);

    // A valid composition typed after a refused one ends the reason as it is taken.
    field->selectAll();
    QTest::keyClicks(field, "Xx");
    field->selectAll();
    QTest::keyClicks(field, "CuZn");
    EXPECT_EQ(body().getMaterialFormula(), "CuZn");
    EXPECT_FALSE(line->isVisible());
    EXPECT_TRUE(field->toolTip().isEmpty());
    EXPECT_EQ(field->styleSheet(), green);
}

TEST_F(Editor, MeshListAndAddButtonsFollowTheObjectsShape) {
    world.initialized = true;
    ComponentWidget sphere(&world, 0);
    EXPECT_TRUE(child<QWidget>(&sphere, "meshFilesTableWidget")->isHidden());
    EXPECT_TRUE(child<QWidget>(&sphere, "addMeshButton")->isHidden());
    // The link button exists in a component's editor too, but is hidden because a component has no
    // parent.
    EXPECT_TRUE(child<QWidget>(&sphere, "linkTransfo2Parent")->isHidden());

    auto mesh = std::make_shared<Mesh>();
    // The mesh must be in the record before the editor is built, so that its table starts with one
    // row.
    world.sampleComponents[1].objectSample.addMesh("parts/lid.stl", mesh);
    ComponentWidget plate(&world, 1);
    auto* meshes = child<QTableWidget>(&plate, "meshFilesTableWidget");
    EXPECT_FALSE(meshes->isHidden());
    ASSERT_EQ(meshes->rowCount(), 1);
    EXPECT_EQ(meshes->item(0, 3)->text(), "lid.stl");
    EXPECT_EQ(meshes->item(0, 3)->toolTip(), "parts/lid.stl");
    // The first column holds a label while the mesh loads and the remove button afterwards. The
    // change comes with updateUI(), so setting the flag alone would not be enough.
    EXPECT_NE(qobject_cast<QLabel*>(meshes->cellWidget(0, 0)), nullptr) << "a mesh still loading shows the loader";

    mesh->loaded = true;
    plate.updateUI();
    auto* remove = qobject_cast<QPushButton*>(meshes->cellWidget(0, 0));
    ASSERT_NE(remove, nullptr);
    QSignalSpy objects(&plate, &ComponentWidget::objectsChange);
    remove->click();
    // The removal is deferred, so the mesh list must not be checked straight after click(). The
    // spy waits for the announcement, at most ten seconds.
    EXPECT_TRUE(objects.wait(10000)) << "the removal runs once the button's click has returned";
    EXPECT_TRUE(world.sampleComponents[1].objectSample.meshes.empty());
    EXPECT_EQ(meshes->styleSheet(), "QTableView { background: rgb(125, 18, 20); }") << "no mesh left";

    QSignalSpy add(&plate, &ComponentWidget::onAddMeshesToComponent);
    child<QPushButton>(&plate, "addMeshButton")->click();
    ASSERT_EQ(add.size(), 1);
    // The signal carries the index of the edited component, here 1, so that the receiver knows
    // where the meshes belong.
    EXPECT_EQ(add[0][0].value<size_t>(), 1u);
}

TEST_F(Editor, OpacityAndDisplayModeAreAnnouncedWithoutGuard) {
    // With a radiograph written a guarded edit would ask. No answer is queued, as opacity and
    // display mode change the view alone.
    writeRadiograph();
    ComponentWidget editor(&world, 0);
    ModalResponder responder; // no question expected
    QSignalSpy colour(&editor, &ComponentWidget::colorChange);
    QSignalSpy mode(&editor, &ComponentWidget::displayModeChange);
    child<QSlider>(&editor, "transparencySlider")->setValue(100);
    auto* modes = child<QComboBox>(&editor, "renderingComboBox");
    EXPECT_EQ(modes->count(), 3);
    // As with the material list, activated() stands for the user's choice and is emitted by hand
    // with the index of the mode.
    emit modes->activated(1);
    EXPECT_EQ(colour.size(), 1);
    EXPECT_EQ(mode.size(), 1);
    // The slider runs in steps of 1 / 255, so 100 is stored as an alpha of about 0.392.
    EXPECT_FLOAT_EQ(body().color.a, 100 / 255.0f);
    EXPECT_EQ(body().displayMode, 1);
}

TEST_F(Editor, TheComponentEditorOfASphereIsDrawn) {
    // Set before the editor is built, so that the material list has an entry to draw.
    body().setMaterial(PeriodicTable::getInstance(true).findCompositeMaterial("Water"));
    ComponentWidget editor(&world, 0);
    editor.resize(360, 700);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    // Leaves time for painting after the window is exposed, before the picture is taken.
    QTest::qWait(50);
    const QImage shot = saveScreenshot(&editor, "sphere");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    EXPECT_TRUE(childDiffersFromBackground(shot, &editor, child<QWidget>(&editor, "transformationTable")));
    EXPECT_TRUE(childDiffersFromBackground(shot, &editor, child<QWidget>(&editor, "friendlyNameComboBox")));
}

} // namespace
