// The preset line shared by the camera, lens and scintillator editors, run as one table over the three:
// choosing a preset, making it custom by a field edit, saving and deleting user presets, refused names; a part
// chosen whose value another setting refuses.

#include "DetectorEditorTestWorld.h"
#include "interface/worldWidget/detector/CameraWidget.h"
#include "interface/worldWidget/detector/LensWidget.h"
#include "interface/worldWidget/detector/ScintillatorWidget.h"
#include "support/ModalResponder.h"
#include "support/Screenshot.h"
#include "widgets/RefusedTexts.h"
#include "widgets/SpinBox.h"

#include <boost/filesystem/operations.hpp>

#include <QCheckBox>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>

namespace fs = boost::filesystem;

namespace {

// Fixture for the preset line that the camera, lens and scintillator editors have in common.
// parts() describes each editor as one row of data, and the tests loop over those rows, so one
// body checks all three through the same object names (typeComboBox, saveButton, removeButton).
// Each test sets up the shared World first, builds an editor on it, acts through the widgets, and
// then reads the result from the World, the list and the geometry and projection signal counts.
// Dialog answers are queued on a ModalResponder before the click that opens the dialogs.
class PresetLines : public DetectorEditorTestWorld {
protected:
    // One editor kind: how to build it, a preset to choose, a field to edit and how the World shows both.
    struct Part {
        const char* kind; // the store's folder
        // Returns a raw pointer without a parent, so the caller owns the editor; the tests put it
        // straight into a unique_ptr. The fixture comes in as an argument because parts() is
        // static and its lambdas have no this to capture.
        std::function<QWidget*(PresetLines&)> make;
        const char* preset;
        // Object name of the SpinBox to edit, looked up with findChild, so it must match the name
        // the editor gives that entry.
        const char* field;
        double value;
        std::function<std::string(const World&)> name;
        std::function<double(const World&)> fieldValue;
        // What the World holds after value is set in the entry. The two differ where the entry
        // uses another unit: the lens transmission is entered as 60 and stored as 0.6, while the
        // camera's 0.5 and the scintillator's 20 are stored unchanged.
        double stored;
    };

    static std::vector<Part> parts() {
        return {
            {"cameras", [](PresetLines& t) -> QWidget* { return new CameraWidget(&t.world, t.customScreen); },
             "sCMOS 6.5um", "conversionSpinBox", 0.5, [](const World& w) { return w.detector.screen.name; },
             [](const World& w) { return w.detector.screen.countsPerElectron; }, 0.5},
            {"lenses", [](PresetLines& t) -> QWidget* { return new LensWidget(&t.world, t.customLens); },
             "Objective 2x", "transmissionSpinBox", 60, [](const World& w) { return w.detector.lens.name; },
             [](const World& w) { return w.detector.lens.transmission; }, 0.6},
            {"scintillators",
             [](PresetLines& t) -> QWidget* { return new ScintillatorWidget(&t.world, t.customScintillator); }, "CdWO4",
             "gainSpinBox", 20, [](const World& w) { return w.detector.scintillator.name; },
             [](const World& w) { return w.detector.scintillator.gain; }, 20},
        };
    }

    // The properties panel's refresh after an undo or a redo.
    static void refresh(QWidget* editor, World& world) {
        // The tests hold a plain QWidget, which has no updateUI, so the concrete editor is found
        // by trying each cast; qobject_cast gives null for the wrong class. An editor of a fourth
        // kind would pass through without being refreshed, so a new row in parts() needs a branch
        // here too.
        if (auto* camera = qobject_cast<CameraWidget*>(editor)) {
            camera->updateUI(world);
        } else if (auto* lens = qobject_cast<LensWidget*>(editor)) {
            lens->updateUI(world);
        } else if (auto* scintillator = qobject_cast<ScintillatorWidget*>(editor)) {
            scintillator->updateUI(world);
        }
    }

    static void answerName(ModalResponder& responder, const QString& name) {
        // The action runs later, when the dialog is open, so the name is captured by value. A
        // failed ASSERT inside it leaves only this lambda, not the test that queued it.
        responder.act([name](QWidget* dialog) {
            auto* input = qobject_cast<QInputDialog*>(dialog);
            ASSERT_NE(input, nullptr);
            input->setTextValue(name);
            input->accept();
        });
    }
};

TEST_F(PresetLines, ChooseEditSaveAndDeleteForEveryPart) {
    for (const Part& part : parts()) {
        SCOPED_TRACE(part.kind);
        // All rows share one World, so each starts from a default Detector; otherwise the part
        // edited in the previous round would carry over.
        world.detector = Detector();
        // The lens editor hides its list while direct coupling is on, so it is turned off for all
        // rows.
        world.detector.lens.directCoupling = false;
        // Set only to be compared later: neither the field edit nor the deletion of the user
        // preset may change the name of the whole detector.
        world.detector.name = "GGG 10x sCMOS";
        std::unique_ptr<QWidget> editor(part.make(*this));
        editor->show();
        auto* list = editor->findChild<QComboBox*>("typeComboBox");
        auto* save = editor->findChild<QPushButton*>("saveButton");
        auto* remove = editor->findChild<QPushButton*>("removeButton");
        ASSERT_TRUE(list && save && remove);
        // Snapshot of the list before any user preset exists, compared with the list after the
        // deletion at the end.
        const QStringList before = comboTexts(list);
        EXPECT_EQ(before[0], "<custom>");

        geometry.clear();
        // A preset is chosen by its text because its row differs between the lists; findText gives
        // -1 for a missing name, which would select nothing.
        list->setCurrentIndex(list->findText(part.preset));
        EXPECT_EQ(part.name(world), part.preset);
        // Choosing a preset is reported once through geometry, whereas the single field edit below
        // is reported once through projection. Each spy is cleared just before the step it
        // measures.
        EXPECT_EQ(geometry.count(), 1);
        EXPECT_FALSE(save->isEnabled());
        EXPECT_FALSE(remove->isEnabled()); // builtin

        projection.clear();
        editor->findChild<SpinBox*>(part.field)->setValue(part.value);
        EXPECT_DOUBLE_EQ(part.fieldValue(world), part.stored);
        // An edited preset becomes a custom part marked with a star: "Objective 2x" turns into
        // "Objective 2x*". It takes over row 0 of the list, and can be saved but not removed.
        const std::string customName = std::string(part.preset) + "*";
        EXPECT_EQ(part.name(world), customName);
        EXPECT_EQ(list->currentIndex(), 0);
        EXPECT_EQ(list->itemText(0).toStdString(), customName);
        EXPECT_EQ(projection.count(), 1);
        EXPECT_TRUE(save->isEnabled());
        EXPECT_FALSE(remove->isEnabled());
        EXPECT_EQ(world.detector.name, "GGG 10x sCMOS"); // a part edit keeps the detector preset's name

        {
            ModalResponder responder;
            // The answer must be queued before save is clicked, because the click does not return
            // until the dialog has been closed.
            answerName(responder, "Mine");
            geometry.clear();
            save->click();
        }
        EXPECT_TRUE(fs::exists(userFolder(part.kind) / "Mine.json"));
        // A saved preset is appended as the last row and selected, and row 0 goes back to
        // "<custom>" since the part is no longer a custom one.
        EXPECT_EQ(list->itemText(list->count() - 1), "Mine");
        EXPECT_EQ(list->currentText(), "Mine");
        EXPECT_EQ(list->itemText(0), "<custom>");
        EXPECT_EQ(part.name(world), "Mine");
        // Saving changes the part's name but not its values: the lens transmission is still 0.6.
        EXPECT_DOUBLE_EQ(part.fieldValue(world), part.stored);
        EXPECT_EQ(geometry.count(), 1);
        EXPECT_TRUE(remove->isEnabled());

        {
            ModalResponder responder;
            responder.press(QDialogButtonBox::Yes);
            geometry.clear();
            projection.clear();
            remove->click();
            ASSERT_EQ(responder.seen().size(), 1u);
            EXPECT_EQ(responder.seen()[0].title, "Warning");
        }
        EXPECT_FALSE(fs::exists(userFolder(part.kind) / "Mine.json"));
        QStringList after = comboTexts(list);
        // After the deletion row 0 carries the name "Mine", where the snapshot had "<custom>".
        // Putting the old text back lets one comparison show that the user preset's row is gone
        // and all other rows are unchanged and in order.
        after[0] = "<custom>";
        EXPECT_EQ(after, before);
        // The project's part stays as it was, now the custom entry of its name: nothing changed, nothing said.
        EXPECT_EQ(list->currentIndex(), 0);
        EXPECT_EQ(list->itemText(0), "Mine");
        EXPECT_EQ(part.name(world), "Mine");
        EXPECT_DOUBLE_EQ(part.fieldValue(world), part.stored);
        EXPECT_EQ(world.detector.name, "GGG 10x sCMOS");
        // Counts cannot be negative, so a sum of zero means that neither signal was sent.
        EXPECT_EQ(geometry.count() + projection.count(), 0);
        EXPECT_TRUE(save->isEnabled());
        EXPECT_FALSE(remove->isEnabled());
    }
}

TEST_F(PresetLines, TheListShowsTheEntryOfTheWorldsPartAfterAnUndoOrARedo) {
    for (const Part& part : parts()) {
        SCOPED_TRACE(part.kind);
        world.detector = Detector();
        world.detector.lens.directCoupling = false;
        std::unique_ptr<QWidget> editor(part.make(*this));
        editor->show();
        auto* list = editor->findChild<QComboBox*>("typeComboBox");
        auto* save = editor->findChild<QPushButton*>("saveButton");
        list->setCurrentIndex(list->findText(part.preset));
        // Detector is copied by value, so this copy and the one taken after the edit are two
        // independent states to switch between, as an undo stack would.
        const Detector withPreset = world.detector;
        editor->findChild<SpinBox*>(part.field)->setValue(part.value);
        const Detector edited = world.detector;

        // Undo: the preset is back in the World, behind the editor.
        world.detector = withPreset;
        // The assignment to the World sends nothing to the editor, so the list and the save button
        // follow only through this call.
        refresh(editor.get(), world);
        EXPECT_EQ(list->currentText().toStdString(), part.preset);
        EXPECT_FALSE(save->isEnabled());
        // Redo: the custom part named after the preset.
        world.detector = edited;
        refresh(editor.get(), world);
        EXPECT_EQ(list->currentIndex(), 0);
        // Row 0 must show the World's own name for the part, for instance "CdWO4*" for the
        // scintillator row.
        EXPECT_EQ(list->currentText().toStdString(), part.name(world));
        EXPECT_TRUE(save->isEnabled());
    }
}

TEST_F(PresetLines, BadNamesAreRefusedBeforeAnythingIsWritten) {
    struct Name {
        QString text;
        // Decides how many dialogs a name leads to: with a message they are the name dialog, the
        // message and the name dialog again, so three; without one only the two name dialogs, so
        // two.
        bool message; // an empty name is asked for again without one
    } const names[] = {{"", false}, {" a", true}, {"a ", true}, {"../x", true}, {"a/b", true}, {".hidden", true}};
    for (const Part& part : parts()) {
        world.detector = Detector();
        world.detector.lens.directCoupling = false;
        std::unique_ptr<QWidget> editor(part.make(*this));
        editor->show();
        auto* list = editor->findChild<QComboBox*>("typeComboBox");
        const int count = list->count();
        for (const Name& name : names) {
            SCOPED_TRACE(std::string(part.kind) + " [" + name.text.toStdString() + "]");
            ModalResponder responder;
            // Answers are used in the order they are queued, so this order has to follow the
            // dialogs: the name, then Ok for the message if there is one, then Escape to leave the
            // repeated question.
            answerName(responder, name.text);
            if (name.message) {
                responder.press(QDialogButtonBox::Ok);
            }
            responder.pressEscape(); // the name is asked for again
            editor->findChild<QPushButton*>("saveButton")->click();
            if (name.message) {
                ASSERT_EQ(responder.seen().size(), 3u);
                EXPECT_EQ(responder.seen()[1].title, "Invalid name");
                EXPECT_TRUE(responder.seen()[1].text.contains(name.text));
            } else {
                EXPECT_EQ(responder.seen().size(), 2u);
            }
            // Giving up after a refused name must leave no trace, neither a new row in the list
            // nor a file in the user folder.
            EXPECT_EQ(list->count(), count);
            EXPECT_TRUE(fs::is_empty(userFolder(part.kind)));
        }
    }
}

TEST_F(PresetLines, UsedNamesAreRefusedAndRefusedGuardsKeepTheWorldsEntry) {
    // A name that is not in the list of presets: the editor shows such a part in row 0 under its
    // own name.
    world.detector.screen.name = "Old sensor";
    CameraWidget editor(&world, customScreen);
    editor.show();
    auto* list = editor.findChild<QComboBox*>("typeComboBox");
    EXPECT_EQ(list->itemText(0), "Old sensor");
    EXPECT_EQ(list->currentIndex(), 0);
    {
        ModalResponder responder;
        // This name belongs to a camera preset already in the list, which the second half of the
        // test selects. It is well formed, so it gets past the check for invalid names and meets
        // the one for used names.
        answerName(responder, "CCD 13um");
        responder.press(QDialogButtonBox::Ok);
        responder.pressEscape();
        editor.findChild<QPushButton*>("saveButton")->click();
        ASSERT_EQ(responder.seen().size(), 3u);
        EXPECT_EQ(responder.seen()[1].title, "Name used");
        EXPECT_EQ(responder.seen()[1].text, "The name CCD 13um is already used. Please choose something else.");
    }

    // With a radiograph written, choosing another preset first asks the user. Cancel must undo the
    // choice on both sides: the World keeps its camera and the list returns to row 0, with no
    // geometry signal.
    writeRadiograph();
    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Cancel);
        geometry.clear();
        list->setCurrentIndex(list->findText("CCD 13um"));
    }
    EXPECT_EQ(world.detector.screen.name, "Old sensor");
    EXPECT_EQ(list->currentIndex(), 0);
    EXPECT_EQ(geometry.count(), 0);
}

TEST_F(PresetLines, TheCustomEntryGivesBackTheKeptRecord) {
    customScreen.name = "Kept";
    // A value besides the name, so that the comparison of whole records at the end shows that the
    // settings come back too.
    customScreen.maxCount = 1000;
    CameraWidget editor(&world, customScreen);
    auto* list = editor.findChild<QComboBox*>("typeComboBox");
    EXPECT_EQ(list->itemText(0), "Kept");
    list->setCurrentIndex(list->findText("CCD 13um"));
    EXPECT_EQ(world.detector.screen.name, "CCD 13um");
    list->setCurrentIndex(0);
    // Choosing the preset replaced the World's camera but not the kept record, which is why row 0
    // can still restore it.
    EXPECT_EQ(world.detector.screen, customScreen);
}

TEST_F(PresetLines, FlatPanelLensesAreNotListed) {
    world.detector.lens.directCoupling = false;
    LensWidget editor(&world, customLens);
    const QStringList listed = comboTexts(editor.findChild<QComboBox*>("typeComboBox"));
    EXPECT_FALSE(listed.contains("Direct coupling"));
    // Guards the check above, which an empty list would also pass.
    EXPECT_TRUE(listed.contains("Objective 10x"));
}

// A part chosen whose value another setting refuses (a scintillator's index below the lens's aperture, a lens's
// aperture above the scintillator's index: a run refuses both) is taken but for that value, which is refused as
// the same value typed is: the World keeps the value it had, so that it stays one a run takes; the entry shows
// the value refused, red, with its reason as tool tip and under the fields; it is one of the refused texts that a
// run or a save names, with the value kept; Escape ends it. The part is then no longer the preset: a custom part
// named after it.
TEST_F(PresetLines, AValueAnotherSettingRefusesIsRefusedAsTheSameValueTyped) {
    // Part of the style sheet an entry has while it shows a refused value; it is searched for as a
    // substring, so other style rules do not matter.
    const char* const red = "background: rgb(125, 18, 20)";
    // A copy of a stored scintillator, changed in two ways: the index 1.2 lies below the aperture
    // 1.7 used in the first case, and the gain 20 shows later that the rest of the preset was
    // taken.
    Scintillator lowIndex = DataBase<Scintillator>::getInstance().getElement("CsI:Tl");
    lowIndex.name = "LowIdx";
    lowIndex.refractiveIndex = 1.2;
    lowIndex.gain = 20;
    ASSERT_TRUE(DataBase<Scintillator>::getInstance().addElement(lowIndex));
    Lens oil;
    oil.name = "Oil 1.7";
    oil.directCoupling = false;
    oil.numericalAperture = 1.7;
    oil.magnification = 20;
    ASSERT_TRUE(DataBase<Lens>::getInstance().addElement(oil));
    // The same lens given by its f-number. An f-number of 0.2 means an aperture of 0.5 / 0.2 =
    // 2.5, above the index 1.2 of its case.
    Lens fast = oil;
    fast.name = "Fast";
    fast.setFnumber(0.2);
    ASSERT_TRUE(DataBase<Lens>::getInstance().addElement(fast));

    // The user's choice in the editor: a list's entry, or the flat-panel box unticked.
    const auto choose = [](const char* entry) {
        // Captures only the pointer, which stays valid because the callers pass string literals.
        return [entry](QWidget* editor) {
            EXPECT_TRUE(chooseComboEntry(editor->findChild<QComboBox*>("typeComboBox"), entry));
        };
    };
    const struct {
        const char* name;
        bool flatPanel;
        double index;    // the scintillator's before the choice
        double aperture; // the lens's numerical aperture before the choice
        // Run after the World has been set for the case, because the editor is built on that
        // state.
        std::function<QWidget*()> make;
        std::function<void(QWidget*)> choice;
        const char* entry;   // the field of the value refused
        const char* refused; // its text on show
        const char* reason;
        // Written in the unit of the entry. In the f-number case the kept aperture 1.0 reads
        // "0.5", from 0.5 / 1.0, and the smallest f-number allowed is 0.5 / 1.2 = 0.41667.
        const char* kept; // the value the project keeps, as the question says it
        std::function<std::string(const World&)> partName;
        // Tested on values that nothing refuses, such as gain or magnification 20. The Fnumber
        // checks also show that the lens keeps the way its aperture is given: 0 for a numerical
        // aperture, 0.5 for the kept value as an f-number.
        std::function<bool(const World&)> restTaken; // the part's other values are the chosen part's
    } cases[] = {
        {"scintillator preset", false, 1.79, 1.7,
         [this]() -> QWidget* { return new ScintillatorWidget(&world, customScintillator); }, choose("LowIdx"),
         "refractiveIndexSpinBox", "1.2", "'1.2' must be at least the lens's numerical aperture (1.7).", "1.79",
         [](const World& w) { return w.detector.scintillator.name; },
         [](const World& w) { return w.detector.scintillator.gain == 20; }},
        {"lens preset", false, 1.2, 1.0, [this]() -> QWidget* { return new LensWidget(&world, customLens); },
         choose("Oil 1.7"), "apertureSpinBox", "1.7",
         "'1.7' must be at most the scintillator's refractive index (1.2).", "1",
         [](const World& w) { return w.detector.lens.name; },
         [](const World& w) { return w.detector.lens.magnification == 20 && w.detector.lens.Fnumber == 0; }},
        {"lens preset given by its f-number", false, 1.2, 1.0,
         [this]() -> QWidget* { return new LensWidget(&world, customLens); }, choose("Fast"), "apertureSpinBox", "0.2",
         "'0.2' must be at least the f-number of an aperture equal to the scintillator's refractive index "
         "(0.41667).",
         "0.5", [](const World& w) { return w.detector.lens.name; },
         [](const World& w) { return w.detector.lens.magnification == 20 && w.detector.lens.Fnumber == 0.5; }},
        {"lens kept while a flat panel was on", true, 1.2, 1.0,
         [this]() -> QWidget* {
             // The lens handed over as the kept one is what the editor puts back when the
             // flat-panel box is unticked, so it has to be set before the editor is built.
             customLens = DataBase<Lens>::getInstance().getElement("Oil 1.7");
             return new LensWidget(&world, customLens);
         },
         [](QWidget* editor) {
             auto* flat = editor->findChild<QCheckBox*>("DirectCouplingCheckBox");
             // Clicks near the left edge, at half height, where the box itself is drawn; the
             // middle of a wide check box can lie outside the area that reacts to clicks.
             QTest::mouseClick(flat, Qt::LeftButton, {}, QPoint(5, flat->height() / 2));
         },
         "apertureSpinBox", "1.7", "'1.7' must be at most the scintillator's refractive index (1.2).", "1",
         [](const World& w) { return w.detector.lens.name; },
         [](const World& w) { return !w.detector.lens.directCoupling && w.detector.lens.magnification == 20; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world.initialized = true; // checked as a run checks it
        world.detector = Detector();
        world.detector.scintillator = DataBase<Scintillator>::getInstance().getElement("CsI:Tl");
        // Overrides the index of the stored scintillator, so the case alone decides which aperture
        // is too large.
        world.detector.scintillator.refractiveIndex = c.index;
        world.detector.lens.directCoupling = c.flatPanel;
        world.detector.lens.numericalAperture = c.aperture;
        world.detector.lens.Fnumber = 0;
        const double keptIndex = c.index;
        // With a flat panel on, the aperture to keep is 1.0, the value the lens editor sets for
        // direct coupling.
        const double keptAperture = c.flatPanel ? 1.0 : c.aperture;
        std::unique_ptr<QWidget> editor(c.make());
        RefusedTexts::setPlace(editor.get(), "Detector part");
        editor->resize(480, 420);
        editor->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
        geometry.clear();
        c.choice(editor.get());

        // Neither side of the conflict may move. In the first case the index stays 1.79 with the
        // aperture 1.7, which a run accepts; the preset's 1.2 would not have been.
        EXPECT_DOUBLE_EQ(world.detector.scintillator.refractiveIndex, keptIndex);
        EXPECT_DOUBLE_EQ(world.detector.lens.numericalAperture, keptAperture);
        EXPECT_TRUE(c.restTaken(world)) << "the rest of the part chosen is taken";
        EXPECT_TRUE(world.check(World::CheckScope::SpectrumReport).empty()) << "a run takes the World";
        EXPECT_EQ(c.partName(world).back(), '*') << c.partName(world);
        EXPECT_EQ(editor->findChild<QComboBox*>("typeComboBox")->currentIndex(), 0);
        // Taking the part without its refused value is still one change, so it is reported once.
        EXPECT_EQ(geometry.count(), 1);
        auto* entry = editor->findChild<SpinBox*>(c.entry);
        auto* line = editor->findChild<QLabel*>("refusalLine");
        // From here to the Escape key the entry and the World differ on purpose: the entry shows
        // the refused text while the World holds the kept value.
        EXPECT_EQ(entry->text(), c.refused);
        EXPECT_EQ(entry->toolTip(), c.reason);
        EXPECT_TRUE(entry->styleSheet().contains(red));
        EXPECT_TRUE(line->isVisible());
        EXPECT_EQ(line->text(), c.reason);
        EXPECT_FALSE(editor->findChild<QLabel*>("conflictLabel")->isVisible()) << "nothing a run refuses";
        // The pending list is reached without an editor, so it is shared between cases; exactly
        // one text is expected, which requires the previous case to have cleared its own.
        ASSERT_EQ(RefusedTexts::pending().size(), 1u);
        EXPECT_EQ(RefusedTexts::pending()[0].typed, c.refused);
        EXPECT_EQ(RefusedTexts::pending()[0].kept(), c.kept);
        if (c.flatPanel) {
            const QImage shot = saveScreenshot(editor.get(), "lens-kept-past-the-index");
            EXPECT_TRUE(childDiffersFromBackground(shot, editor.get(), line));
        }

        entry->setFocus();
        QTest::keyClick(entry, Qt::Key_Escape);
        // Escape replaces the refused text with the kept value, "1.79" in the first case, and
        // clears the colour, the line under the fields and the pending text together.
        EXPECT_EQ(entry->text(), c.kept);
        EXPECT_FALSE(entry->styleSheet().contains(red));
        EXPECT_FALSE(line->isVisible());
        EXPECT_TRUE(RefusedTexts::pending().empty());
    }
}

} // namespace
