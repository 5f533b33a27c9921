// Refused texts in a form's numeric entries, followed across what a user does meanwhile: the entry going out
// of sight, the question before a run or a save, the editor left and shown again, the project replaced.

#include "widgets/RefusedTexts.h"
#include "widgets/SpinBox.h"

#include "support/ModalResponder.h"
#include "support/Screenshot.h"
#include "support/TypedEntry.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

const char* const refusedFlag = "background: rgb(125, 18, 20)";

// An editor as the properties panel shows one: a place, a "Voltage:" row and a "Current:" row.
struct Editor {
    explicit Editor(QWidget* panel) : widget(new QWidget(panel)) {
        auto* grid = new QGridLayout(widget);
        grid->addWidget(new QLabel("Voltage:", widget), 0, 0);
        voltage = new SpinBox(widget, SpinBox::SiPrefixNoCenti);
        voltage->setObjectName("voltageSpinBox");
        voltage->setUnit("V");
        voltage->setMinimum(true, 20e3);
        voltage->setMaximum(true, 1e6);
        voltage->setRoundedValue(false, 80e3);
        grid->addWidget(voltage, 0, 1);
        grid->addWidget(new QLabel("Current:", widget), 1, 0);
        current = new SpinBox(widget, SpinBox::SiPrefixNoCenti);
        current->setUnit("A");
        current->setMinimum(true, 1e-9);
        current->setRoundedValue(false, 1e-4);
        grid->addWidget(current, 1, 1);
    }
    ~Editor() { delete widget; } // the panel shows another editor
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;
    QWidget* widget;
    SpinBox* voltage;
    SpinBox* current;
};

class RefusedTextsTest : public ::testing::Test {
protected:
    void SetUp() override {
        RefusedTexts::endAll();
        RefusedTexts::setPlace(&panel, "Source");
        new QGridLayout(&panel);
        panel.resize(360, 160);
        editor = std::make_unique<Editor>(&panel);
        panel.layout()->addWidget(editor->widget);
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    }
    void TearDown() override { RefusedTexts::endAll(); }

    static bool flagged(SpinBox* entry) { return entry->styleSheet().contains(refusedFlag); }

    // Until the tip of the refusal typed has come and gone, so that a later one is seen.
    static void letTheTipGo() {
        QTest::qWait(50);
        QToolTip::hideText();
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));
    }

    QWidget panel;
    std::unique_ptr<Editor> editor;
};

// An entry that goes out of sight with a refused text (its window closing, its page changed) says nothing
// more: no tip opens for it, which would be a window of its own left on screen (and kept the program from
// ending with its last window). The text stays flagged for when it comes back.
TEST_F(RefusedTextsTest, AnEntryOutOfSightKeepsItsRefusedTextAndOpensNoTip) {
    const std::function<void(bool)> waysOutOfSight[] = {
        [this](bool out) { panel.setVisible(!out); },
        [this](bool out) { editor->widget->setVisible(!out); },
    };
    for (const auto& outOfSight : waysOutOfSight) {
        retypeEntry(editor->voltage, "9000 kV");
        ASSERT_TRUE(flagged(editor->voltage));
        const QString reason = editor->voltage->toolTip();
        letTheTipGo();
        outOfSight(true);
        QTest::qWait(200);
        EXPECT_FALSE(QToolTip::isVisible()) << QToolTip::text().toStdString();
        outOfSight(false);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        EXPECT_EQ(editor->voltage->text(), "9000 kV");
        EXPECT_TRUE(flagged(editor->voltage));
        EXPECT_EQ(editor->voltage->toolTip(), reason);
        EXPECT_DOUBLE_EQ(editor->voltage->value(), 80e3);
        QTest::keyClick(editor->voltage, Qt::Key_Escape);
    }
}

// Nothing refused: a run or a save goes on without a word. A refused text: the question names the editor, the
// field, the reason and the value used in its place; a field outside an editor of the project (a viewer's
// contrast bound, a dialog's) is none of its concern. Cancel leaves the text to mend, with the focus in it;
// the other answer shows the value used in the field.
TEST_F(RefusedTextsTest, TheQuestionNamesEachRefusedTextAndTheValueUsed) {
    EXPECT_TRUE(RefusedTexts::confirm(&panel, "Save?", "Save these values"));

    QWidget viewer;
    auto* bound = new SpinBox(&viewer, SpinBox::Automatic);
    bound->setMaximum(true, 1e38);
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    retypeEntry(bound, "1e49");
    ASSERT_TRUE(flagged(bound));
    panel.activateWindow();
    retypeEntry(editor->voltage, "9000 kV");
    {
        ModalResponder responder;
        responder.act(
            [](QWidget* box) {
                EXPECT_TRUE(isNotOneFlatColour(saveScreenshot(box, "question")));
                qobject_cast<QMessageBox*>(box)->button(QMessageBox::Cancel)->click();
            },
            "Refused values");
        EXPECT_FALSE(RefusedTexts::confirm(&panel, "Save the project with the values it holds?", "Save these values"));
        ASSERT_EQ(responder.seen().size(), 1u);
        const QString text = responder.seen()[0].text;
        EXPECT_TRUE(text.contains("Source, Voltage: '9000 kV' is greater than the authorized maximum of 1000 kV. "
                                  "The project keeps 80 kV."))
            << text.toStdString();
        EXPECT_FALSE(text.contains("1e49")) << text.toStdString();
        EXPECT_EQ(responder.seen()[0].informativeText, "Save the project with the values it holds?");
    }
    EXPECT_EQ(editor->voltage->text(), "9000 kV") << "left to mend";
    EXPECT_TRUE(flagged(editor->voltage));
    QWidget* focused = panel.focusWidget();
    EXPECT_TRUE(focused == editor->voltage || editor->voltage->isAncestorOf(focused));

    {
        ModalResponder responder;
        responder.pressButtonText("Save these values", "Refused values");
        EXPECT_TRUE(RefusedTexts::confirm(&panel, "Save the project with the values it holds?", "Save these values"));
    }
    EXPECT_EQ(editor->voltage->text(), "80 kV") << "the value used, on show";
    EXPECT_FALSE(flagged(editor->voltage));
    EXPECT_TRUE(RefusedTexts::pending().empty());
}

// A text typed and not read yet (Ctrl+S right after typing) is read first, as Enter reads it: taken when it is
// valid, asked about when it is refused.
TEST_F(RefusedTextsTest, ATextTypedAndNotReadYetIsReadFirst) {
    QSignalSpy taken(editor->current, QOverload<double>::of(&QDoubleSpinBox::valueChanged));
    editor->current->setFocus();
    editor->current->findChild<QLineEdit*>()->selectAll();
    QTest::keyClicks(editor->current, "200 uA");
    EXPECT_TRUE(RefusedTexts::confirm(&panel, "Save?", "Save these values"));
    ASSERT_EQ(taken.count(), 1);
    EXPECT_DOUBLE_EQ(editor->current->value(), 200e-6);

    editor->current->findChild<QLineEdit*>()->selectAll();
    QTest::keyClicks(editor->current, "-3 uA");
    ModalResponder responder;
    responder.press(QDialogButtonBox::Cancel, "Refused values");
    EXPECT_FALSE(RefusedTexts::confirm(&panel, "Save?", "Save these values"));
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_TRUE(responder.seen()[0].text.contains("Source, Current: '-3 uA'"))
        << responder.seen()[0].text.toStdString();
    EXPECT_DOUBLE_EQ(editor->current->value(), 200e-6);
}

// An editor left with a refused text (another item chosen) drops it from sight, not from the reckoning: the
// question still names it, and the editor shown again shows it again, flagged, while the project keeps the
// value it kept then. Escape there ends it.
TEST_F(RefusedTextsTest, AnEditorLeftWithARefusedTextShowsItAgainWhenItComesBack) {
    retypeEntry(editor->voltage, "9000 kV");
    editor.reset(); // another item chosen: the panel deletes the editor
    ASSERT_EQ(RefusedTexts::pending().size(), 1u);
    EXPECT_EQ(RefusedTexts::pending()[0].shownIn, nullptr);

    editor = std::make_unique<Editor>(&panel);
    panel.layout()->addWidget(editor->widget);
    editor->widget->show();
    EXPECT_EQ(editor->voltage->text(), "9000 kV");
    EXPECT_TRUE(flagged(editor->voltage));
    EXPECT_TRUE(editor->voltage->toolTip().startsWith("'9000 kV' is greater than"))
        << editor->voltage->toolTip().toStdString();
    ASSERT_EQ(RefusedTexts::pending().size(), 1u);
    EXPECT_EQ(RefusedTexts::pending()[0].shownIn, editor->voltage);

    editor->voltage->setFocus();
    QTest::keyClick(editor->voltage, Qt::Key_Escape);
    EXPECT_EQ(editor->voltage->text(), "80 kV");
    EXPECT_TRUE(RefusedTexts::pending().empty());
    EXPECT_TRUE(RefusedTexts::confirm(&panel, "Save?", "Save these values"));
}

// The project replaced (another project, an undo, a redo): every refused text ends. One on show gives way to the
// value its field keeps, unflagged, with nothing left to say; one of an editor left never comes back. Nothing is
// asked before the next save, and an entry hidden or shown again afterwards brings nothing back.
TEST_F(RefusedTextsTest, TheProjectReplacedEndsEveryRefusedText) {
    retypeEntry(editor->voltage, "9000 kV");
    editor.reset(); // left with a refused text
    editor = std::make_unique<Editor>(&panel);
    panel.layout()->addWidget(editor->widget);
    editor->widget->show();
    ASSERT_TRUE(flagged(editor->voltage)) << "back with its editor";
    retypeEntry(editor->current, "-3 uA");
    ASSERT_EQ(RefusedTexts::pending().size(), 2u);
    auto other = std::make_unique<Editor>(nullptr); // an editor left meanwhile
    RefusedTexts::setPlace(other->widget, "Copper wire");
    other->widget->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(other->widget));
    retypeEntry(other->voltage, "2 MV");
    other.reset();
    ASSERT_EQ(RefusedTexts::pending().size(), 3u);
    QSignalSpy reasons(editor->current, &SpinBox::refusalChanged);

    RefusedTexts::endAll();
    EXPECT_TRUE(RefusedTexts::pending().empty());
    EXPECT_EQ(editor->voltage->text(), "80 kV");
    EXPECT_EQ(editor->current->text(), QString::fromUtf8("100 \u00b5A"));
    for (SpinBox* entry : {editor->voltage, editor->current}) {
        EXPECT_FALSE(flagged(entry));
        EXPECT_FALSE(entry->toolTip().startsWith("'"));
    }
    ASSERT_EQ(reasons.count(), 1);
    EXPECT_TRUE(reasons[0][0].toString().isEmpty()) << "the reason line under the fields goes";
    EXPECT_TRUE(RefusedTexts::confirm(&panel, "Save?", "Save these values")) << "nothing asked";

    panel.hide();
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    editor.reset();
    EXPECT_TRUE(RefusedTexts::pending().empty());
    other = std::make_unique<Editor>(nullptr);
    RefusedTexts::setPlace(other->widget, "Copper wire");
    other->widget->show();
    EXPECT_EQ(other->voltage->text(), "80 kV") << "a text of an editor left never comes back";
    EXPECT_TRUE(RefusedTexts::pending().empty());
}

} // namespace
