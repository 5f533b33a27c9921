// The properties panel: one editor per kind, the tool bars of the sample and of several objects, the kept custom
// detector parts, editors that fail, and the refresh after the World changed underneath.

#include "interface/worldWidget/frame/SceneElementPropertiesWidget.h"

#include "SceneFixture.h"
#include "widgets/GuiMetaTypes.h"
#include "support/Screenshot.h"

#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

using Ids = std::vector<uint64_t>;
using Selection = std::vector<std::pair<size_t, int>>;

// Tests here change the inherited `world` directly and then ask `panel` to show or refresh. The
// panel keeps the pointer given in SetUp, and as a member of this derived fixture it is destroyed
// before anything the base fixture holds.
class PropertiesPanel : public SceneFixture {
protected:
    void SetUp() override {
        // The base fixture runs first, since `world` is its member. The meta types must be known
        // before the first QSignalSpy is made: a spy stores signal arguments as QVariant, and the
        // tests read vectors of ids and pairs back out of it.
        SceneFixture::SetUp();
        registerGuiMetaTypes();
        panel.setWorld(&world);
        panel.resize(420, 700);
    }

    // A negative `s` picks the component itself, the same convention as the pairs carried by
    // onDelete. So idOf(0) is the id of component 0 and idOf(0, 1) that of its second
    // sub-component. Both indices must exist, as nothing is checked here.
    uint64_t idOf(size_t c, int s = -1) const {
        const SampleComponent& component = world.sampleComponents[c];
        return s < 0 ? component.objectSample.getId() : component.sampleSubComponents[s].objectSample.getId();
    }
    // Texts come in tool bar order and are compared as whole lists, so a test using this also
    // fails on a reordered, extra or missing action.
    QStringList actionTexts() const {
        QStringList texts;
        for (QAction* action : panel.getToolBar()->actions()) {
            texts << action->text();
        }
        return texts;
    }

    SceneElementPropertiesWidget panel;
};

TEST_F(PropertiesPanel, EveryKindShowsItsEditorAndAnnouncesItsObjects) {
    struct Case {
        const char* name;
        std::function<void(SceneElementPropertiesWidget&)> show;
        PropertiesEditorType type;
        const char* editorClass; // nullptr: no editor
        bool toolBar;
    };
    // The rows run one after another on the same panel, so each row also tests the change from the
    // previous kind to its own. After "sample", which has no editor, the next row starts from a
    // null editor.
    const Case cases[] = {
        {"acquisition", [](auto& p) { p.showAcquisitionChain(); }, PropertiesEditorType::AcquisitionChain,
         "AcquisitionChainWidget", false},
        {"source", [](auto& p) { p.showSource(); }, PropertiesEditorType::Source, "SourceWidget", false},
        {"detector", [](auto& p) { p.showDetector(); }, PropertiesEditorType::Detector, "DetectorWidget", false},
        {"scintillator", [](auto& p) { p.showScintillator(); }, PropertiesEditorType::Scintillator,
         "ScintillatorWidget", false},
        {"camera", [](auto& p) { p.showCamera(); }, PropertiesEditorType::Camera, "CameraWidget", false},
        {"lens", [](auto& p) { p.showLens(); }, PropertiesEditorType::Lens, "LensWidget", false},
        {"psf", [](auto& p) { p.showPSF(); }, PropertiesEditorType::PSF, "PSFWidget", false},
        {"sample", [](auto& p) { p.showSample(); }, PropertiesEditorType::Sample, nullptr, true},
        {"component", [](auto& p) { p.showComponent(0, true); }, PropertiesEditorType::Component, "ComponentWidget",
         false},
        {"subcomponent", [](auto& p) { p.showSubComponent(0, 1, false); }, PropertiesEditorType::SubComponent,
         "SubComponentWidget", false},
        {"reconstruction", [](auto& p) { p.showReconstruction(); }, PropertiesEditorType::Reconstruction,
         "ReconstructionTreeWidget", false},
        {"montecarlo", [](auto& p) { p.showMonteCarlo(); }, PropertiesEditorType::MonteCarlo, "MonteCarloWidget",
         false},
        {"components",
         [](auto& p) {
             // The reversed order matters: the announced ids are compared as an ordered vector, so
             // the panel has to report component 1 before component 0.
             p.showComponents({1, 0});
         },
         PropertiesEditorType::None, nullptr, true},
        {"nothing", [](auto& p) { p.showNothing(); }, PropertiesEditorType::None, nullptr, false},
    };
    // Only kinds that stand for scene objects are listed. A name missing here, such as "source",
    // must announce an empty list.
    const std::map<std::string, Ids> announced = {{"sample", {idOf(0), idOf(1)}},
                                                  {"component", {idOf(0)}},
                                                  {"subcomponent", {idOf(0, 1)}},
                                                  {"components", {idOf(1), idOf(0)}}};
    panel.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // QPointer turns null by itself when the widget is destroyed, so the old editor can be
        // tested after the switch without touching freed memory.
        QPointer<QWidget> before = panel.getEditor();
        // A new spy for each row makes the count of one below belong to this row's show call
        // alone.
        QSignalSpy selection(&panel, &SceneElementPropertiesWidget::objectSelectionChanged);
        c.show(panel);
        // Gives the event loop a turn, so that a deletion left to it has also happened before
        // `before` is tested.
        QTest::qWait(1);
        EXPECT_TRUE(before.isNull()) << "the old editor is deleted";
        EXPECT_EQ(panel.getEditorType(), c.type);
        // An assertion, because the lines below dereference the editor. It also ends the whole
        // loop when the presence of an editor is wrong.
        ASSERT_EQ(panel.getEditor() != nullptr, c.editorClass != nullptr);
        if (c.editorClass) {
            // The meta object gives the run-time class although getEditor returns a general
            // widget. EXPECT_STREQ compares the characters, not the two pointers.
            EXPECT_STREQ(panel.getEditor()->metaObject()->className(), c.editorClass);
            EXPECT_TRUE(panel.getEditor()->isVisible());
            const QImage shot = saveScreenshot(&panel, c.name);
            EXPECT_TRUE(isNotOneFlatColour(shot));
        }
        EXPECT_EQ(panel.getToolBar()->isVisible(), c.toolBar);
        ASSERT_EQ(selection.size(), 1);
        // The count comes first because at() throws for a name that is not in the map.
        const auto expected = announced.count(c.name) ? announced.at(c.name) : Ids{};
        EXPECT_EQ(selection[0][0].value<Ids>(), expected);
        EXPECT_EQ(panel.getSelectedObjects(), expected);
        EXPECT_EQ(panel.getErrorMessage(), QString());
    }
}

TEST_F(PropertiesPanel, SampleToolBarAddsAndSelectionToolBarDeletes) {
    // The world is emptied after setWorld, so the panel has to read the component list when it
    // shows the sample, not when it was given the world.
    world.sampleComponents.clear();
    QSignalSpy selection(&panel, &SceneElementPropertiesWidget::objectSelectionChanged);
    panel.show();
    panel.showSample();
    EXPECT_EQ(selection.takeLast()[0].value<Ids>(), Ids{}) << "no component: an empty list";
    // The order is part of the check: the loop below triggers the actions by index and expects
    // action i to fire spy i.
    EXPECT_EQ(actionTexts(),
              (QStringList{"Add new mesh component", "Add new sphere component", "Add new cylinder component",
                           "Add new cube component", "Add new wedge component"}));
    const QImage shot = saveScreenshot(&panel, "sample");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    // The spies are made on the heap because a QSignalSpy is a QObject and cannot be copied into a
    // vector. The vector does not own them; the loop after the checks deletes them.
    std::vector<QSignalSpy*> spies = {new QSignalSpy(&panel, &SceneElementPropertiesWidget::onAddMeshComponent),
                                      new QSignalSpy(&panel, &SceneElementPropertiesWidget::onAddSphereComponent),
                                      new QSignalSpy(&panel, &SceneElementPropertiesWidget::onAddCylinderComponent),
                                      new QSignalSpy(&panel, &SceneElementPropertiesWidget::onAddCubeComponent),
                                      new QSignalSpy(&panel, &SceneElementPropertiesWidget::onAddCrackComponent)};
    for (int i = 0; i < 5; ++i) {
        panel.getToolBar()->actions()[i]->trigger();
        for (int j = 0; j < 5; ++j) {
            // The spies are never cleared, so the counts build up. After i = 2, spies 0, 1 and 2
            // hold one signal each and spies 3 and 4 none, which shows that no action fires
            // another's signal or its own twice.
            EXPECT_EQ(spies[j]->size(), j <= i ? 1 : 0) << i << " " << j;
        }
    }
    for (QSignalSpy* spy : spies) {
        delete spy;
    }

    panel.updateUI();
    EXPECT_EQ(panel.getEditorType(), PropertiesEditorType::None) << "a refresh of the sample falls back to none";
    EXPECT_TRUE(panel.getToolBar()->isVisible());

    // The list was emptied above. It is filled again and two more are added, so that positions 2
    // and 3 exist for the selection below.
    addSampleComponents(world);
    SampleComponent third;
    third.name = "Third";
    SampleComponent fourth;
    fourth.name = "Fourth";
    world.sampleComponents.push_back(third);
    world.sampleComponents.push_back(fourth);
    QSignalSpy deletion(&panel, &SceneElementPropertiesWidget::onDelete);
    // The selection is unsorted, and the delete signal has to carry it in the same order, with -1
    // marking a component as a whole: {1, -1}, {3, -1}, {2, -1}.
    panel.showComponents({1, 3, 2});
    EXPECT_EQ(actionTexts(), QStringList{"Delete components"});
    panel.getToolBar()->actions()[0]->trigger();
    ASSERT_EQ(deletion.size(), 1);
    EXPECT_EQ(deletion[0][0].value<Selection>(), (Selection{{1, -1}, {3, -1}, {2, -1}}));

    // The first number is the parent component and the list holds its sub-components. The single
    // action text found next shows that the component action was replaced, not added to.
    panel.showSubComponents(0, {1, 0});
    EXPECT_EQ(actionTexts(), QStringList{"Delete subcomponents"});
    EXPECT_EQ(panel.getSelectedObjects(), (Ids{idOf(0, 1), idOf(0, 0)}));
    panel.getToolBar()->actions()[0]->trigger();
    // Index 1, because the same spy still holds the deletion of the components at index 0.
    EXPECT_EQ(deletion[1][0].value<Selection>(), (Selection{{0, 1}, {0, 0}}));
}

TEST_F(PropertiesPanel, CustomDetectorPartsOutliveTheirEditors) {
    // These are the panel's values before any editor has been shown, so they are defaults and not
    // something an editor wrote.
    EXPECT_FALSE(panel.customLens.directCoupling);
    EXPECT_DOUBLE_EQ(panel.customLens.numericalAperture, 0.4);
    EXPECT_DOUBLE_EQ(panel.customLens.magnification, 1.0);
    EXPECT_EQ(panel.customScintillator.formula, "CsI");
    EXPECT_DOUBLE_EQ(panel.customScintillator.density, 4510);
    EXPECT_DOUBLE_EQ(panel.customScreen.pixelSize_X, 1e-4);
    EXPECT_EQ(panel.customScreen.maxCount, 4095);

    panel.show();
    panel.showCamera();
    QPointer<QWidget> camera = panel.getEditor();
    // Both values are written straight into the panel's members while the camera editor is open,
    // and differ from the defaults checked above. An editor that reset them when built or
    // destroyed would be noticed.
    panel.customScreen.pixelSize_X = 6.5e-6; // what the camera editor keeps of a custom sensor
    panel.customLens.magnification = 10;
    // Going through another kind makes the second showCamera build a new editor. The null `camera`
    // pointer below proves that the first one is really gone.
    panel.showSource();
    panel.showCamera();
    QTest::qWait(1);
    EXPECT_TRUE(camera.isNull());
    ASSERT_NE(panel.getEditor(), nullptr);
    EXPECT_DOUBLE_EQ(panel.customScreen.pixelSize_X, 6.5e-6);
    // Building the lens and scintillator editors must not put the magnification back to its
    // default of 1.
    panel.showLens();
    panel.showScintillator();
    EXPECT_DOUBLE_EQ(panel.customLens.magnification, 10);
}

TEST_F(PropertiesPanel, AFailingEditorShowsItsMessageInstead) {
    panel.show();
    world.detector.mtf.model = 4; // no such model: the PSF editor cannot be built
    panel.showPSF();
    // The failure must not leave the panel as an exception. It ends with no editor, type None and
    // the reason in the error message.
    EXPECT_EQ(panel.getEditor(), nullptr);
    EXPECT_EQ(panel.getEditorType(), PropertiesEditorType::None);
    EXPECT_TRUE(panel.getErrorMessage().contains("Unsupported PSF model type"))
        << panel.getErrorMessage().toStdString();
    QTest::qWait(1);
    const QImage shot = saveScreenshot(&panel, "error");
    EXPECT_TRUE(isNotOneFlatColour(shot));

    // A valid model again: the same call now has to succeed and clear the message.
    world.detector.mtf.model = 0;
    panel.showPSF();
    EXPECT_EQ(panel.getErrorMessage(), QString()) << "the message goes with the next editor";
    ASSERT_NE(panel.getEditor(), nullptr);
    world.detector.mtf.model = 4; // an undo brings back what the editor cannot show
    // The same failure by the other path: here an editor is already on show, and the refresh has
    // to remove it and report the message as showPSF did.
    panel.updateUI();
    EXPECT_EQ(panel.getEditor(), nullptr);
    EXPECT_TRUE(panel.getErrorMessage().contains("Unsupported PSF model type"));
}

TEST_F(PropertiesPanel, RefreshFollowsTheCurrentWorld) {
    panel.show();
    panel.showComponent(1, true);
    // Unlike the sample, which falls back to None on a refresh, a component that still exists
    // keeps its editor type.
    panel.updateUI();
    EXPECT_EQ(panel.getEditorType(), PropertiesEditorType::Component);
    world.sampleComponents.pop_back(); // an undo took the shown component away
    // The panel was showing component 1, and after pop_back that position is past the end. The
    // refresh has to notice this before it reads the component, and then drops the editor.
    panel.updateUI();
    EXPECT_EQ(panel.getEditor(), nullptr);
    EXPECT_EQ(panel.getEditorType(), PropertiesEditorType::None);

    panel.showSource();
    panel.updateTransformation(); // nothing to refresh: no failure
    EXPECT_EQ(panel.getEditorType(), PropertiesEditorType::Source);

    World other;
    // SetUp has already given the panel its world. A different one is refused with an exception,
    // so a panel stays with one World for its lifetime.
    EXPECT_THROW(panel.setWorld(&other), std::runtime_error);
}

} // namespace
