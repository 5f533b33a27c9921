// The detector preset chooser and its name dialog: applying a preset, adding the World's chain as a user
// preset, deleting it without losing the chain, a preset a run refuses, unknown names, refused names, and a
// screenshot.

#include "interface/worldWidget/detector/DetectorWidget.h"
#include "DetectorEditorTestWorld.h"
#include "interface/worldWidget/detector/DetectorTypeWidget.h"
#include "support/ModalResponder.h"
#include "support/Screenshot.h"

#include <boost/filesystem/operations.hpp>

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace fs = boost::filesystem;

namespace {

// The tests drive a DetectorWidget through its list and its add and remove buttons, then compare
// the World's chain, the user preset folder and the number of geometry announcements. Modal boxes
// are answered by a ModalResponder set up before the action that opens them.
class DetectorChooser : public DetectorEditorTestWorld {
protected:
    // Chooses an entry as a user does. QComboBox emits activated() only for a user's choice, not
    // for setCurrentIndex(), so it is emitted by hand. A text missing from the list gives index -1
    // and fails here, but the ASSERT leaves only this helper and the calling test goes on.
    static void activate(QComboBox* list, const QString& text) {
        const int index = list->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        list->setCurrentIndex(index);
        emit list->activated(index);
    }
    // Types `name` into the name dialog and presses OK.
    static ModalResponder::Action typeName(const QString& name) {
        // The name is captured by value because the action runs later, once the dialog is open and
        // typeName() has returned.
        return [name](QWidget* dialog) {
            ASSERT_NE(qobject_cast<DetectorTypeWidget*>(dialog), nullptr);
            QTest::keyClicks(dialog->findChild<QLineEdit*>("typeLineEdit"), name);
            dialog->findChild<QPushButton*>("okButton")->click();
        };
    }
};

TEST_F(DetectorChooser, ApplyingAPresetFillsTheChain) {
    DetectorWidget editor(&world);
    editor.resize(360, 120);
    editor.show();
    auto* list = editor.findChild<QComboBox*>("typeComboBox");
    EXPECT_EQ(list->currentIndex(), -1); // a new World's chain is custom
    EXPECT_TRUE(editor.findChild<QPushButton*>("addDetectorButton")->isEnabled());

    activate(list, "LuAG 2x sCMOS");
    // The whole chain is compared with the stored preset, so a part left over from the former
    // chain would fail.
    EXPECT_EQ(world.detector, DataBase<Detector>::getInstance().getElement("LuAG 2x sCMOS"));
    EXPECT_EQ(world.detector.name, "LuAG 2x sCMOS");
    EXPECT_EQ(geometry.count(), 1);
    // A chain that is already a preset can't be added again, and a built-in preset offers no
    // removal.
    EXPECT_FALSE(editor.findChild<QPushButton*>("addDetectorButton")->isEnabled());
    EXPECT_FALSE(editor.findChild<QPushButton*>("removeDetectorButton")->isVisible());
    const QImage shot = saveScreenshot(&editor, "preset");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    EXPECT_TRUE(childDiffersFromBackground(shot, &editor, list));
}

TEST_F(DetectorChooser, ARefusedGuardPutsBackTheWorldsEntry) {
    world.detector = DataBase<Detector>::getInstance().getElement("GGG 10x sCMOS");
    DetectorWidget editor(&world);
    writeRadiograph();
    ModalResponder responder;
    responder.press(QDialogButtonBox::Cancel);
    auto* list = editor.findChild<QComboBox*>("typeComboBox");
    activate(list, "LuAG 2x sCMOS");
    EXPECT_EQ(world.detector.name, "GGG 10x sCMOS");
    // The list had already moved to the refused entry, so it must be set back to the preset the
    // World still holds.
    EXPECT_EQ(list->currentText(), "GGG 10x sCMOS");
    EXPECT_EQ(geometry.count(), 0);
}

// A preset whose settings a run refuses together (saved from a project that held a lens's aperture above its
// scintillator's index) is not applied: the box says why in the validity check's words, nothing is asked about
// the images, and the World keeps its chain, which the list shows again.
TEST_F(DetectorChooser, APresetARunRefusesIsNotApplied) {
    world.initialized = true; // checked as a run checks it
    world.detector = DataBase<Detector>::getInstance().getElement("GGG 10x sCMOS");
    Detector wide = world.detector;
    wide.name = "Wide";
    wide.lens.numericalAperture = 1.7;
    wide.scintillator.refractiveIndex = 1.2;
    // Only the aperture and the index differ from the World's preset: 1.7 against 1.2 breaks the
    // rule that the aperture is at most the index. The preset is stored before the editor is
    // built, so its list can offer it.
    ASSERT_TRUE(DataBase<Detector>::getInstance().addElement(wide));
    const Detector before = world.detector;
    DetectorWidget editor(&world);
    editor.resize(360, 120);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    writeRadiograph(); // an applied preset would ask about it first
    auto* list = editor.findChild<QComboBox*>("typeComboBox");
    {
        ModalResponder responder;
        // The action must close the box itself, after the picture, or the box would stay open and
        // hold up the test.
        responder.act(
            [](QWidget* box) {
                EXPECT_TRUE(isNotOneFlatColour(saveScreenshot(box, "refused-preset")));
                qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
            },
            "Detector not applied");
        EXPECT_TRUE(chooseComboEntry(list, "Wide"));
        EXPECT_TRUE(responder.waitForAll());
        // One box in all: the refusal, with no question about the radiograph written above.
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(responder.seen()[0].text,
                  "The detector Wide is not applied: a run would refuse its settings.\nSetting lens.numericalAperture "
                  "= 1.7: it must be at most the scintillator's refractive index (scintillator.refractiveIndex = "
                  "1.2).");
    }
    EXPECT_EQ(world.detector, before);
    EXPECT_EQ(list->currentText(), "GGG 10x sCMOS");
    EXPECT_EQ(geometry.count(), 0);
}

TEST_F(DetectorChooser, AnUnknownNameShowsNoEntry) {
    // This name belongs to no preset. The editor must show no entry for it and still leave the
    // name and the thickness in the World as they were.
    world.detector.name = "Gone";
    world.detector.thickness = 1e-4;
    DetectorWidget editor(&world);
    editor.show();
    EXPECT_EQ(editor.findChild<QComboBox*>("typeComboBox")->currentIndex(), -1);
    EXPECT_TRUE(editor.findChild<QPushButton*>("addDetectorButton")->isEnabled());
    EXPECT_FALSE(editor.findChild<QPushButton*>("removeDetectorButton")->isVisible());
    EXPECT_EQ(world.detector.name, "Gone");
    EXPECT_DOUBLE_EQ(world.detector.thickness, 1e-4);
}

TEST_F(DetectorChooser, AddThenDeleteKeepsTheChain) {
    // Values set by hand, so that a chain replaced by a default or a preset during the add or the
    // delete would show.
    world.detector.thickness = 123e-6;
    world.detector.screen.maxCount = 1000;
    DetectorWidget editor(&world);
    editor.show();
    auto* list = editor.findChild<QComboBox*>("typeComboBox");
    // Counts below are relative to this one, so the test doesn't depend on how many presets are
    // supplied.
    const int builtins = list->count();
    {
        ModalResponder responder;
        // Set up before the click, which returns only when the name dialog has closed.
        responder.act(typeName("My detector"));
        QTest::mouseClick(editor.findChild<QPushButton*>("addDetectorButton"), Qt::LeftButton);
    }
    EXPECT_TRUE(fs::exists(userFolder("detectors") / "My detector.json"));
    EXPECT_EQ(world.detector.name, "My detector");
    EXPECT_EQ(list->currentText(), "My detector");
    EXPECT_EQ(list->count(), builtins + 1);
    EXPECT_TRUE(editor.findChild<QPushButton*>("removeDetectorButton")->isVisible());
    EXPECT_EQ(geometry.count(), 1);

    // Copied after the add, so it carries the new name: the name is then the only thing the
    // deletion may change.
    const Detector chain = world.detector;
    {
        ModalResponder responder;
        // Escape counts as a no, so the preset's file must still be there afterwards.
        responder.pressEscape();
        editor.findChild<QPushButton*>("removeDetectorButton")->click();
    }
    EXPECT_TRUE(fs::exists(userFolder("detectors") / "My detector.json"));
    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Yes);
        editor.findChild<QPushButton*>("removeDetectorButton")->click();
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(responder.seen()[0].text, "Do you really want to delete the detector: My detector");
    }
    EXPECT_FALSE(fs::exists(userFolder("detectors") / "My detector.json"));
    EXPECT_EQ(list->count(), builtins);
    EXPECT_EQ(list->currentIndex(), -1);
    EXPECT_EQ(world.detector.name, "");
    // The World keeps its settings as a custom chain without a name, which is why the list shows
    // no entry and the add button is enabled again.
    Detector expected = chain;
    expected.name.clear();
    EXPECT_EQ(world.detector, expected);
    EXPECT_DOUBLE_EQ(world.detector.thickness, 123e-6);
    EXPECT_TRUE(editor.findChild<QPushButton*>("addDetectorButton")->isEnabled());
    // One announcement for the add and one for the confirmed deletion; the cancelled deletion made
    // none.
    EXPECT_EQ(geometry.count(), 2);
}

TEST_F(DetectorChooser, TheNameDialogRefusesEmptyUsedAndUnsafeNames) {
    struct Case {
        QString typed;
        QString title;
        QString text; // part of the message
    } const cases[] = {
        {"", "Error", "No detector name chosen !"},
        {"GGG 10x sCMOS", "Error", "Detector name GGG 10x sCMOS already used."},
        {" a", "Invalid name", "\" a\""},
        {"a ", "Invalid name", "\"a \""},
        {"../x", "Invalid name", "\"../x\""},
        {"a/b", "Invalid name", "\"a/b\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        std::string name;
        // The dialog writes its text into `name`, and does so even for a refused name, as the last
        // check of the loop shows. A caller must therefore go by the dialog's result and not by
        // whether `name` has changed.
        DetectorTypeWidget dialog(name);
        dialog.show();
        QTest::keyClicks(dialog.findChild<QLineEdit*>("typeLineEdit"), c.typed);
        ModalResponder responder;
        // Answers the message box that the click on the dialog's own OK button opens.
        responder.press(QDialogButtonBox::Ok);
        dialog.findChild<QPushButton*>("okButton")->click();
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(responder.seen()[0].title, c.title);
        EXPECT_TRUE(responder.seen()[0].text.contains(c.text)) << responder.seen()[0].text.toStdString();
        // A refusal leaves the dialog open, so the user can correct the name.
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(name, c.typed.toStdString());
    }
    // None of the refused names may have left a file in the user folder.
    EXPECT_TRUE(fs::is_empty(userFolder("detectors")));
}

TEST_F(DetectorChooser, TheNameDialogAcceptsANewName) {
    std::string name = "unchanged";
    DetectorTypeWidget dialog(name);
    ModalResponder responder;
    // The new name begins with a used one, "GGG 10x sCMOS", so only a full match counts as already
    // used. The action must be in place before exec(), which blocks until the dialog closes.
    responder.act(typeName("GGG 10x sCMOS 2"));
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    // Exactly the typed text: the former content of `name` is replaced, not added to.
    EXPECT_EQ(name, "GGG 10x sCMOS 2");
}

} // namespace
