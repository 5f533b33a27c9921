// The 3-D view's settings dialog and the validator of its size fields.

#include "widgets/viewer3d/Viewer3dSettingsWidget.h"
#include "widgets/viewer3d/PositiveDoubleValidator.h"

#include "support/ModalResponder.h"
#include "support/Screenshot.h"

#include <QColorDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Checks the validator of the size fields alone, then the dialog through its fields, buttons and
// colour pickers. Settings plays the caller: it lends its own variables to the dialog, and the
// tests read them back after each step. Sizes are written only by an OK with both valid, whereas a
// colour is written as soon as its picker is accepted and is put back by a cancel. Pickers and
// messages are modal and answered while the click that opens them is still running, so a
// ModalResponder needs its answers before that click.
struct ValidatorCase {
    const char* input;
    QValidator::State expected;
};

// The caller's variables and an open dialog on them.
struct Settings {
    double lineWidth = 1.5;
    double pointSize = 3.0;
    QColor top{10, 20, 30};
    QColor bottom{200, 210, 220};
    // Stands after the four values it is given and before the spy on it. Members are destroyed in
    // reverse order, so the dialog never outlives the variables it writes to.
    Viewer3dSettingsWidget dialog{nullptr, &lineWidth, &pointSize, top, bottom};
    QSignalSpy previews{&dialog, &Viewer3dSettingsWidget::backgroundColorModified};

    QLineEdit* field(const char* name) { return dialog.findChild<QLineEdit*>(name); }
    QPushButton* button(const char* name) { return dialog.findChild<QPushButton*>(name); }
    // The signal carries the top colour first, then the bottom one; i counts from the last clear
    // of the spy and must be below its count.
    std::pair<QColor, QColor> preview(int i) const {
        return {previews.at(i).at(0).value<QColor>(), previews.at(i).at(1).value<QColor>()};
    }
};

// A picker answer: move the cursor over the given colours, then accept or reject.
ModalResponder::Action pickerAnswer(std::vector<QColor> hovered, bool accept) {
    // Captured by copy, because the action runs later, when the picker opens, and the arguments of
    // pickerAnswer are gone by then.
    return [hovered, accept](QWidget* widget) {
        auto* picker = qobject_cast<QColorDialog*>(widget);
        ASSERT_NE(picker, nullptr);
        for (const QColor& c : hovered) {
            // Changing the current colour is what makes the dialog preview it. The last one set is
            // the colour that accept confirms.
            picker->setCurrentColor(c);
        }
        accept ? picker->accept() : picker->reject();
    };
}

} // namespace

TEST(PositiveDoubleValidator, RefusesNegativesAndTextLetsEmptyAndZeroBeTyped) {
    PositiveDoubleValidator validator;
    // Intermediate lets a text stand while typing without accepting it: "0" has to pass because
    // "0.5" begins with it. A lone "-" is Invalid at once, as no positive number can follow, and
    // 1e400 is beyond the range of a double.
    const ValidatorCase cases[] = {
        {"", QValidator::Intermediate},  {"-", QValidator::Invalid},      {"-1", QValidator::Invalid},
        {"abc", QValidator::Invalid},    {"0", QValidator::Intermediate}, {"0.0", QValidator::Intermediate},
        {"2.5", QValidator::Acceptable}, {"1e3", QValidator::Acceptable}, {"1e400", QValidator::Invalid}};
    for (const ValidatorCase& c : cases) {
        // validate takes both arguments by non-const reference, so it needs named variables rather
        // than the table's text.
        QString input = c.input;
        int pos = input.size();
        EXPECT_EQ(validator.validate(input, pos), c.expected) << '"' << c.input << '"';
    }
    validator.maximum = 10.0;
    QString above = "11";
    int pos = 2;
    // Invalid rather than Intermediate: further digits would only take 11 further above the
    // maximum of 10.
    EXPECT_EQ(validator.validate(above, pos), QValidator::Invalid);
}

TEST(Viewer3dSettings, ShowsTheCallersValuesAndTakesValidSizesOnOk) {
    Settings s;
    EXPECT_EQ(s.field("lineWidthLineEdit")->text(), "1.5");
    EXPECT_EQ(s.field("pointSizeLineEdit")->text(), "3");
    // The opening style has a QPushButton selector, while the style set after a picker has closed
    // is a bare declaration; the picker test compares that other form.
    EXPECT_EQ(s.button("topColorButton")->styleSheet(), "QPushButton{ background-color: rgb(10, 20, 30); }");
    // Typing a minus sign is refused by the field.
    s.dialog.show();
    s.field("lineWidthLineEdit")->clear();
    QTest::keyClicks(s.field("lineWidthLineEdit"), "-2");
    EXPECT_EQ(s.field("lineWidthLineEdit")->text(), "2");

    const QImage shot = saveScreenshot(&s.dialog, "dialog");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    EXPECT_TRUE(childDiffersFromBackground(shot, &s.dialog, s.button("topColorButton")));
    EXPECT_TRUE(childDiffersFromBackground(shot, &s.dialog, s.field("pointSizeLineEdit")));

    // setText bypasses the field's validator, unlike the key clicks above.
    s.field("pointSizeLineEdit")->setText("4.25");
    s.button("okButton")->click();
    EXPECT_EQ(s.dialog.result(), QDialog::Accepted);
    // The 2 that was left of the typed "-2".
    EXPECT_EQ(s.lineWidth, 2.0);
    EXPECT_EQ(s.pointSize, 4.25);
    EXPECT_EQ(s.previews.count(), 0);
}

TEST(Viewer3dSettings, RefusedSizesChangeNothingAndOneMessageNamesTheFirst) {
    struct Case {
        const char* lineWidth;
        const char* pointSize;
        const char* message;
    };
    // The first row breaks both sizes and must name the line width only. In the last row the line
    // width is valid, so an OK that wrote each size right after its own check would leave 2 in the
    // caller's variable.
    const Case cases[] = {{"0", "0", "Line width should be strictly positive !"},
                          {"", "2", "Line width should be strictly positive !"},
                          {"2", "0", "Point size should be strictly positive !"}};
    for (const Case& c : cases) {
        Settings s;
        s.dialog.show();
        s.field("lineWidthLineEdit")->setText(c.lineWidth);
        s.field("pointSizeLineEdit")->setText(c.pointSize);
        ModalResponder responder;
        responder.press(QDialogButtonBox::Ok);
        s.button("okButton")->click();
        ASSERT_TRUE(responder.waitForAll());
        ASSERT_EQ(responder.seen().size(), 1u) << c.message;
        EXPECT_EQ(responder.seen()[0].title, "Error");
        EXPECT_EQ(responder.seen()[0].text, c.message);
        // The dialog stays open after the message, so the sizes can still be corrected or the
        // dialog cancelled.
        EXPECT_TRUE(s.dialog.isVisible()) << c.message;
        // Neither size was written, also the one that passed its check.
        EXPECT_EQ(s.lineWidth, 1.5) << c.message;
        EXPECT_EQ(s.pointSize, 3.0) << c.message;
        // Cancel after the failed OK keeps the caller's values.
        s.button("cancelButton")->click();
        EXPECT_EQ(s.dialog.result(), QDialog::Rejected);
        EXPECT_EQ(s.lineWidth, 1.5);
        EXPECT_EQ(s.pointSize, 3.0);
    }
}

TEST(Viewer3dSettings, PickersPreviewWithTheCurrentOtherColourAndCancelRestoresTheOpeningColours) {
    Settings s;
    s.dialog.show();
    const QColor red(255, 0, 0);
    const QColor green(0, 255, 0);
    const QColor blue(0, 0, 255);
    ModalResponder responder;
    // Top: hover red then green, confirm green. Bottom: hover blue, then reject.
    responder.act(pickerAnswer({red, green}, true));
    responder.act(pickerAnswer({blue}, false));
    s.button("topColorButton")->click();
    EXPECT_EQ(s.top, green);
    EXPECT_EQ(s.bottom, QColor(200, 210, 220));
    EXPECT_EQ(s.button("topColorButton")->styleSheet(), "background-color: rgb(0, 255, 0);");
    s.button("bottomColorButton")->click();
    ASSERT_TRUE(responder.waitForAll());
    ASSERT_EQ(responder.seen().size(), 2u);
    EXPECT_EQ(responder.seen()[0].title, "Select top background color");
    EXPECT_EQ(responder.seen()[1].title, "Select bottom background color");
    EXPECT_EQ(s.bottom, QColor(200, 210, 220));
    EXPECT_EQ(s.button("bottomColorButton")->styleSheet(), "background-color: rgb(200, 210, 220);");

    // Previews: (red, bottom), (green, bottom), then the bottom picker pairs blue with the confirmed green
    // top, and its rejection shows the current colours again.
    ASSERT_GE(s.previews.count(), 4);
    // Counted from the end, because the number of previews from the top picker is only bounded
    // from below. With n = 4, entries 0 and 1 are red and green, 2 is blue and 3 is the restored
    // pair.
    const int n = s.previews.count();
    EXPECT_EQ(s.preview(n - 2), std::make_pair(green, blue));
    EXPECT_EQ(s.preview(n - 1), std::make_pair(green, QColor(200, 210, 220)));
    bool sawRed = false;
    for (int i = 0; i < n - 2; ++i) {
        // While the top picker is open the bottom colour must stay at its opening value in every
        // preview.
        EXPECT_EQ(s.preview(i).second, QColor(200, 210, 220)) << i;
        sawRed = sawRed || s.preview(i).first == red;
    }
    EXPECT_TRUE(sawRed);

    // Cancel: the caller's colours and the view go back to the opening time.
    s.previews.clear();
    // The green top was confirmed in its picker and already stands in the caller's variable;
    // cancelling the dialog has to undo that too, with a single preview of the opening pair.
    s.button("cancelButton")->click();
    EXPECT_EQ(s.top, QColor(10, 20, 30));
    EXPECT_EQ(s.bottom, QColor(200, 210, 220));
    ASSERT_EQ(s.previews.count(), 1);
    EXPECT_EQ(s.preview(0), std::make_pair(QColor(10, 20, 30), QColor(200, 210, 220)));
    EXPECT_EQ(s.lineWidth, 1.5);
}

TEST(Viewer3dSettings, EscapeCountsAsCancel) {
    Settings s;
    s.dialog.show();
    ModalResponder responder;
    responder.act(pickerAnswer({QColor(1, 2, 3)}, true));
    s.button("bottomColorButton")->click();
    ASSERT_TRUE(responder.waitForAll());
    EXPECT_EQ(s.bottom, QColor(1, 2, 3));
    // Escape closes the dialog without a click on cancelButton, so restoring the colours must not
    // depend on that button.
    QTest::keyClick(&s.dialog, Qt::Key_Escape);
    EXPECT_FALSE(s.dialog.isVisible());
    EXPECT_EQ(s.bottom, QColor(200, 210, 220));
}
