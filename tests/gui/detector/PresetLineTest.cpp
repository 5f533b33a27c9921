// The preset line shared by the camera, lens and scintillator editors, run as one table over the three:
// choosing a preset, making it custom by a field edit, saving and deleting user presets, refused names.

#include "DetectorEditorTestWorld.h"
#include "widgets/SpinBox.h"
#include "interface/worldWidget/detector/CameraWidget.h"
#include "interface/worldWidget/detector/LensWidget.h"
#include "interface/worldWidget/detector/ScintillatorWidget.h"
#include "support/ModalResponder.h"

#include <boost/filesystem/operations.hpp>

#include <QInputDialog>
#include <QPushButton>

#include <functional>
#include <memory>

namespace fs = boost::filesystem;

namespace {

class PresetLines : public DetectorEditorTestWorld {
protected:
    // One editor kind: how to build it, a preset to choose, a field to edit and how the World shows both.
    struct Part {
        const char* kind; // the store's folder
        std::function<QWidget*(PresetLines&)> make;
        const char* preset;
        const char* field;
        double value;
        std::function<std::string(const World&)> name;
        std::function<double(const World&)> fieldValue;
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
        if (auto* camera = qobject_cast<CameraWidget*>(editor)) {
            camera->updateUI(world);
        } else if (auto* lens = qobject_cast<LensWidget*>(editor)) {
            lens->updateUI(world);
        } else if (auto* scintillator = qobject_cast<ScintillatorWidget*>(editor)) {
            scintillator->updateUI(world);
        }
    }

    static void answerName(ModalResponder& responder, const QString& name) {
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
        world.detector = Detector();
        world.detector.lens.directCoupling = false;
        world.detector.name = "GGG 10x sCMOS";
        std::unique_ptr<QWidget> editor(part.make(*this));
        editor->show();
        auto* list = editor->findChild<QComboBox*>("typeComboBox");
        auto* save = editor->findChild<QPushButton*>("saveButton");
        auto* remove = editor->findChild<QPushButton*>("removeButton");
        ASSERT_TRUE(list && save && remove);
        const QStringList before = comboTexts(list);
        EXPECT_EQ(before[0], "<custom>");

        geometry.clear();
        list->setCurrentIndex(list->findText(part.preset));
        EXPECT_EQ(part.name(world), part.preset);
        EXPECT_EQ(geometry.count(), 1);
        EXPECT_FALSE(save->isEnabled());
        EXPECT_FALSE(remove->isEnabled()); // builtin

        projection.clear();
        editor->findChild<SpinBox*>(part.field)->setValue(part.value);
        EXPECT_DOUBLE_EQ(part.fieldValue(world), part.stored);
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
            answerName(responder, "Mine");
            geometry.clear();
            save->click();
        }
        EXPECT_TRUE(fs::exists(userFolder(part.kind) / "Mine.json"));
        EXPECT_EQ(list->itemText(list->count() - 1), "Mine");
        EXPECT_EQ(list->currentText(), "Mine");
        EXPECT_EQ(list->itemText(0), "<custom>");
        EXPECT_EQ(part.name(world), "Mine");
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
        after[0] = "<custom>";
        EXPECT_EQ(after, before);
        // The project's part stays as it was, now the custom entry of its name: nothing changed, nothing said.
        EXPECT_EQ(list->currentIndex(), 0);
        EXPECT_EQ(list->itemText(0), "Mine");
        EXPECT_EQ(part.name(world), "Mine");
        EXPECT_DOUBLE_EQ(part.fieldValue(world), part.stored);
        EXPECT_EQ(world.detector.name, "GGG 10x sCMOS");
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
        const Detector withPreset = world.detector;
        editor->findChild<SpinBox*>(part.field)->setValue(part.value);
        const Detector edited = world.detector;

        // Undo: the preset is back in the World, behind the editor.
        world.detector = withPreset;
        refresh(editor.get(), world);
        EXPECT_EQ(list->currentText().toStdString(), part.preset);
        EXPECT_FALSE(save->isEnabled());
        // Redo: the custom part named after the preset.
        world.detector = edited;
        refresh(editor.get(), world);
        EXPECT_EQ(list->currentIndex(), 0);
        EXPECT_EQ(list->currentText().toStdString(), part.name(world));
        EXPECT_TRUE(save->isEnabled());
    }
}

TEST_F(PresetLines, BadNamesAreRefusedBeforeAnythingIsWritten) {
    struct Name {
        QString text;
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
            EXPECT_EQ(list->count(), count);
            EXPECT_TRUE(fs::is_empty(userFolder(part.kind)));
        }
    }
}

TEST_F(PresetLines, UsedNamesAreRefusedAndRefusedGuardsKeepTheWorldsEntry) {
    world.detector.screen.name = "Old sensor";
    CameraWidget editor(&world, customScreen);
    editor.show();
    auto* list = editor.findChild<QComboBox*>("typeComboBox");
    EXPECT_EQ(list->itemText(0), "Old sensor");
    EXPECT_EQ(list->currentIndex(), 0);
    {
        ModalResponder responder;
        answerName(responder, "CCD 13um");
        responder.press(QDialogButtonBox::Ok);
        responder.pressEscape();
        editor.findChild<QPushButton*>("saveButton")->click();
        ASSERT_EQ(responder.seen().size(), 3u);
        EXPECT_EQ(responder.seen()[1].title, "Name used");
        EXPECT_EQ(responder.seen()[1].text, "The name CCD 13um is already used. Please choose something else.");
    }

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
    customScreen.maxCount = 1000;
    CameraWidget editor(&world, customScreen);
    auto* list = editor.findChild<QComboBox*>("typeComboBox");
    EXPECT_EQ(list->itemText(0), "Kept");
    list->setCurrentIndex(list->findText("CCD 13um"));
    EXPECT_EQ(world.detector.screen.name, "CCD 13um");
    list->setCurrentIndex(0);
    EXPECT_EQ(world.detector.screen, customScreen);
}

TEST_F(PresetLines, FlatPanelLensesAreNotListed) {
    world.detector.lens.directCoupling = false;
    LensWidget editor(&world, customLens);
    const QStringList listed = comboTexts(editor.findChild<QComboBox*>("typeComboBox"));
    EXPECT_FALSE(listed.contains("Direct coupling"));
    EXPECT_TRUE(listed.contains("Objective 10x"));
}

} // namespace
