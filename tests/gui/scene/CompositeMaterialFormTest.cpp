// The composite material dialog: the live formula check of the edit mode, the name check of the save mode,
// the refusals of a blank name and of a density not above 0, and the density in kg/m3.

#include "interface/worldWidget/scene/CompositeMaterialForm.h"

#include "SceneFixture.h"
#include "widgets/SpinBox.h"
#include "support/ModalResponder.h"
#include "support/TypedEntry.h"
#include "support/Screenshot.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The tests compare these strings with styleSheet() character for character, so a change of colour
// or even of spacing in the form has to be repeated here. Green goes with an accepted formula, red
// with an invalid one and orange with a single element.
const QString green = "QLineEdit { background: rgb(5, 127, 68); selection-background-color: rgb(125, 125, 125); }";
const QString red = "QLineEdit { background: rgb(125, 18, 20); selection-background-color: rgb(125, 125, 125); }";
const QString orange = "QLineEdit { background: rgb(196, 99, 50); selection-background-color: rgb(125, 125, 125); }";

class MaterialDialog : public ::testing::Test {
protected:
    // The periodic table is one per process and outlives each test. Going through the loader again
    // before every test drops the user catalogue, so names are checked against a known set.
    void SetUp() override { loadPeriodicTableOnce(); }

    // Children are found by objectName, so the strings passed in must match the names the form
    // gives its widgets. findChild returns null for an unknown name.
    static QLineEdit* field(QDialog& dialog, const char* name) { return dialog.findChild<QLineEdit*>(name); }
    static QPushButton* ok(QDialog& dialog) {
        return dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok);
    }
    static SpinBox* density(QDialog& dialog) { return dialog.findChild<SpinBox*>("densitySpinBox"); }
};

// One typed formula and the state it must leave behind: whether OK is enabled, and the exact style
// sheet and tool tip of the composition field.
struct FormulaCase {
    const char* formula;
    bool ok;
    QString style;
    QString toolTip;
};

// GoogleTest finds this overload by argument lookup and prints the formula as the parameter of a
// failed case, instead of a dump of the struct's bytes.
void PrintTo(const FormulaCase& c, std::ostream* os) {
    *os << c.formula;
}

class MaterialDialogFormulas : public MaterialDialog, public ::testing::WithParamInterface<FormulaCase> {};

TEST_P(MaterialDialogFormulas, ColourTheFieldAndGateOk) {
    CompositeMaterialForm dialog("Mine", "H2O", 1000.0);
    QLineEdit* composition = field(dialog, "compositionEdit");
    EXPECT_FALSE(field(dialog, "friendlyNameEdit")->isEnabled());
    // setText leaves the cursor behind the "X", so the Backspace deletes it as a user's key press
    // would. For the case "" keyClicks sends nothing, and that Backspace is then the last edit the
    // form can react to.
    composition->setText("X");
    QTest::keyClick(composition, Qt::Key_Backspace); // every case starts from an edit to an empty field
    QTest::keyClicks(composition, GetParam().formula);
    EXPECT_EQ(ok(dialog)->isEnabled(), GetParam().ok);
    EXPECT_EQ(composition->styleSheet(), GetParam().style);
    EXPECT_EQ(composition->toolTip(), GetParam().toolTip);
}

// "Fe" is refused although it names a real element, with its own colour and message; "H2Qx" and
// the empty text share the red state. Accepted formulas must also clear the tool tip.
INSTANTIATE_TEST_SUITE_P(
    EditMode, MaterialDialogFormulas,
    ::testing::Values(FormulaCase{"Fe", false, orange,
                                  "Can't add basic chemical element to custom composite material list"},
                      FormulaCase{"H2O", true, green, ""}, FormulaCase{"C2H4", true, green, ""},
                      FormulaCase{"H2Qx", false, red, "Invalid composite material formula"},
                      FormulaCase{"", false, red, "Invalid composite material formula"}));

TEST_F(MaterialDialog, EditModeChecksTheShownFormulaAtOnceAndReturnsKilogramsPerCubicMetre) {
    CompositeMaterialForm valid("Mine", "C2H4", 2700.0);
    EXPECT_TRUE(ok(valid)->isEnabled());
    EXPECT_EQ(field(valid, "compositionEdit")->styleSheet(), green);
    EXPECT_EQ(field(valid, "friendlyNameEdit")->text(), "Mine");
    // The form takes and returns kg/m3 but shows g/cm3: 2700.0 is shown as 2.7 and comes back as
    // 2700.0. Both comparisons are exact, so the division and multiplication by 1000 must leave no
    // rounding error for this value.
    EXPECT_EQ(density(valid)->value(), 2.7);
    EXPECT_EQ(density(valid)->text(), QString::fromUtf8("2.7 g/cm\u00b3")) << "the unit, as in save mode";
    EXPECT_EQ(valid.getDensity(), 2700.0);
    EXPECT_EQ(valid.getName(), "Mine");
    EXPECT_EQ(valid.getFormula(), "C2H4");

    // No key is pressed here, so the red state can only come from the check made while the dialog
    // is constructed.
    CompositeMaterialForm invalid("Mine", "H2Qx", 1000.0);
    EXPECT_FALSE(ok(invalid)->isEnabled());
    EXPECT_EQ(field(invalid, "compositionEdit")->styleSheet(), red);
    invalid.show();
    // The style sheet is only a string; the picture shows that the field is really drawn
    // differently from the dialog behind it.
    const QImage shot = saveScreenshot(&invalid, "red-formula");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    EXPECT_TRUE(childDiffersFromBackground(shot, &invalid, field(invalid, "compositionEdit")));
}

TEST_F(MaterialDialog, SaveModeShowsTheFixedValuesAndRefusesANameInTheCatalogue) {
    // The constructor without a name opens the save mode, where formula and density are given and
    // only the name is entered. 940.0 kg/m3 is shown as 0.94.
    CompositeMaterialForm dialog("C2H4", 940.0);
    QLineEdit* name = field(dialog, "friendlyNameEdit");
    EXPECT_FALSE(field(dialog, "compositionEdit")->isEnabled());
    EXPECT_FALSE(density(dialog)->isEnabled());
    EXPECT_EQ(field(dialog, "compositionEdit")->text(), "C2H4");
    EXPECT_EQ(density(dialog)->value(), 0.94);
    EXPECT_TRUE(density(dialog)->text().endsWith(QString("g/cm") + QChar(0x00B3)))
        << density(dialog)->text().toStdString();
    EXPECT_TRUE(ok(dialog)->isEnabled());
    // The check follows each key and compares the whole name: "Water" is taken and disables OK,
    // while one more letter gives "Watery", which is free again.
    QTest::keyClicks(name, "Water");
    EXPECT_FALSE(ok(dialog)->isEnabled()) << "a builtin name";
    QTest::keyClicks(name, "y");
    EXPECT_TRUE(ok(dialog)->isEnabled());
}

TEST_F(MaterialDialog, SaveModeRefusesABlankNameWithAMessage) {
    CompositeMaterialForm dialog("C2H4", 940.0);
    // The same dialog goes through both blanks, so a refusal must leave it usable for the valid
    // name after the loop. The responder is made anew in each pass, so that seen() counts one
    // message box and not two.
    for (const char* blank : {"", "  "}) {
        field(dialog, "friendlyNameEdit")->setText(blank);
        ModalResponder responder;
        // The answer is prepared before accept(), because the modal message box opens inside that
        // call and would hold the test there.
        responder.press(QDialogButtonBox::Ok);
        dialog.accept();
        EXPECT_TRUE(responder.waitForAll());
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(responder.seen()[0].title, "Invalid name");
        EXPECT_NE(dialog.result(), QDialog::Accepted);
    }
    field(dialog, "friendlyNameEdit")->setText("Bag film");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.getName(), "Bag film");
}

TEST_F(MaterialDialog, EditModeRefusesADensityNotAboveZero) {
    {
        CompositeMaterialForm dialog("Mine", "C2H4", 1000.0);
        dialog.show();
        // The keys go into the entry itself, so this covers the refusal during typing; the loop
        // below covers the refusal in accept(), for values that were there from the start.
        typeIntoEntry(density(dialog), "0");
        EXPECT_EQ(dialog.getDensity(), 1000.0) << "refused as typed";
    }
    // A catalogue entry whose density is not above zero (a hand-edited catalogue file) is shown as it is.
    for (double shown : {0.0, -1.0}) {
        // The constructor expects kg/m3, so -1.0 is passed as -1000.0 and must be shown as -1.0
        // again. The spin box must not clamp it to its permitted range, or the message under test
        // would not appear.
        CompositeMaterialForm dialog("Mine", "C2H4", shown * 1000.0);
        ASSERT_EQ(density(dialog)->value(), shown);
        ModalResponder responder;
        responder.press(QDialogButtonBox::Ok);
        dialog.accept();
        EXPECT_TRUE(responder.waitForAll());
        ASSERT_EQ(responder.seen().size(), 1u) << shown;
        EXPECT_EQ(responder.seen()[0].title, "Invalid density");
        EXPECT_NE(dialog.result(), QDialog::Accepted) << shown;
    }
}

} // namespace
