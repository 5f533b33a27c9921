// The scene editor frame: the selection update and the ids it announces, selection from the 3-D view,
// deletion with its guard and question, rename conflicts, visibility, hide-all-but-this and centring.

#include "FrameFixture.h"
#include "support/ModalResponder.h"
#include "support/Screenshot.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSplitter>
#include <QToolBar>

#include <gtest/gtest.h>

#include <functional>

namespace {

using Ids = std::vector<uint64_t>;
using Selection = std::vector<std::pair<size_t, int>>;

// Drives the whole frame, with tree, panel and world together. Tests that change `world` directly
// have to call updateTree, or the tree goes on showing the earlier state.
class SceneFrame : public FrameFixture {
protected:
    uint64_t idOf(size_t c, int s = -1) const {
        const SampleComponent& component = world.sampleComponents[c];
        return s < 0 ? component.objectSample.getId() : component.sampleSubComponents[s].objectSample.getId();
    }
    // Items are selected one by one, so the frame also passes through the selections in between
    // and may announce them. Tests therefore look at the last announcement. A null item ends this
    // helper, not the calling test.
    void select(const std::vector<QTreeWidgetItem*>& items) {
        tree().clearSelection();
        for (QTreeWidgetItem* i : items) {
            ASSERT_NE(i, nullptr);
            i->setSelected(true);
        }
    }
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const SampleComponent& component : world.sampleComponents) {
            result.push_back(component.name);
        }
        return result;
    }
    // The new components have no sub-components and are named Extra0, Extra1 and so on. The tree
    // is rebuilt once, after the last one.
    void addComponents(int count) {
        for (int i = 0; i < count; ++i) {
            SampleComponent component;
            component.name = "Extra" + std::to_string(i);
            world.sampleComponents.push_back(component);
        }
        scene.updateTree();
    }
};

TEST_F(SceneFrame, SelectionShowsTheMatchingEditorAndAnnouncesIds) {
    // Gives component 1 a sub-component too, so that a selection can span the sub-components of
    // two different parents.
    SampleSubComponent rim;
    rim.name = "Rim";
    world.sampleComponents[1].sampleSubComponents.push_back(rim);
    scene.updateTree();
    scene.show();
    struct Case {
        const char* name;
        // A function instead of a list, so the item pointers are looked up when the row runs and
        // cannot be left over from an earlier tree.
        std::function<std::vector<QTreeWidgetItem*>()> items;
        PropertiesEditorType type;
        bool toolBar;
        Ids last;
    };
    const Case cases[] = {
        {"component",
         [&] { return std::vector<QTreeWidgetItem*>{item(1, -1)}; },
         PropertiesEditorType::Component,
         false,
         {idOf(1)}},
        {"subcomponent",
         [&] { return std::vector<QTreeWidgetItem*>{item(0, 1)}; },
         PropertiesEditorType::SubComponent,
         false,
         {idOf(0, 1)}},
        {"sample alone",
         [&] { return std::vector<QTreeWidgetItem*>{topItem("Sample")}; },
         PropertiesEditorType::Sample,
         true,
         {}},
        {"two components",
         [&] {
             return std::vector<QTreeWidgetItem*>{item(1, -1), item(0, -1)};
         },
         PropertiesEditorType::None,
         true,
         {idOf(0), idOf(1)}},
        {"two sub-components",
         [&] {
             return std::vector<QTreeWidgetItem*>{item(0, 0), item(0, 1)};
         },
         PropertiesEditorType::None,
         true,
         {idOf(0, 0), idOf(0, 1)}},
        {"component and source",
         [&] {
             // An object together with something that is not one has no common editor or action:
             // no tool bar, and an empty list although a component is selected.
             return std::vector<QTreeWidgetItem*>{item(0, -1), topItem("Source")};
         },
         PropertiesEditorType::None,
         false,
         {}},
        {"sub-components of two components",
         [&] {
             // Several sub-components can be handled together only under one parent, as in the row
             // with items (0, 0) and (0, 1). With two parents nothing is offered or announced.
             return std::vector<QTreeWidgetItem*>{item(0, 0), item(1, 0)};
         },
         PropertiesEditorType::None,
         false,
         {}},
        {"sub-component then component",
         [&] {
             // Mixing levels also gives nothing, even though both items are scene objects.
             return std::vector<QTreeWidgetItem*>{item(0, 0), item(1, -1)};
         },
         PropertiesEditorType::None,
         false,
         {}},
        {"scatter",
         [&] { return std::vector<QTreeWidgetItem*>{topItem("Scatter Simulation (beta)")}; },
         PropertiesEditorType::MonteCarlo,
         false,
         {}},
        {"nothing", [] { return std::vector<QTreeWidgetItem*>{}; }, PropertiesEditorType::None, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy announced(&scene, &SceneWidget::objectSelectionChanged);
        select(c.items());
        scene.updateSelection(); // the tree reports a selection in its own order; ask once more in a known one
        EXPECT_EQ(panel().getEditorType(), c.type);
        EXPECT_EQ(panel().getToolBar()->isVisible(), c.toolBar);
        ASSERT_FALSE(announced.isEmpty());
        // Earlier entries may come from the selections in between, so only the last one is
        // compared.
        Ids last = announced.last()[0].value<Ids>();
        Ids expected = c.last;
        // Both lists are sorted because the tree does not promise the order of selected items.
        // This checks which ids are announced, not their order.
        std::sort(last.begin(), last.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(last, expected);
    }

    // The sample item: the panel announces every component first, the frame then an empty list.
    QSignalSpy announced(&scene, &SceneWidget::objectSelectionChanged);
    tree().clearSelection();
    // Clearing the selection may announce something itself. Dropping that leaves only what the
    // sample item causes.
    announced.clear();
    topItem("Sample")->setSelected(true);
    ASSERT_GE(announced.size(), 2);
    EXPECT_EQ(announced[announced.size() - 2][0].value<Ids>(), (Ids{idOf(0), idOf(1)}));
    EXPECT_EQ(announced.last()[0].value<Ids>(), Ids{});
}

TEST_F(SceneFrame, SelectionFromTheViewSelectsTreeItems) {
    scene.show();
    // The view speaks in object ids, not positions. The frame has to find the tree item for the
    // id, select it and show its editor.
    scene.setSelectedObjects({idOf(0, 1)});
    EXPECT_EQ(panel().getEditorType(), PropertiesEditorType::SubComponent);
    EXPECT_TRUE(item(0, 1)->isSelected());

    QSignalSpy announced(&scene, &SceneWidget::objectSelectionChanged);
    scene.setSelectedObjects({12345, 67890});
    EXPECT_TRUE(item(0, 1)->isSelected()) << "unknown ids leave the selection";
    EXPECT_TRUE(announced.isEmpty());

    // The new ids replace the old selection instead of adding to it, so the sub-component is no
    // longer selected. The single tool bar action is the one for several objects.
    scene.setSelectedObjects({idOf(1), idOf(0)});
    EXPECT_TRUE(item(0, -1)->isSelected());
    EXPECT_TRUE(item(1, -1)->isSelected());
    EXPECT_FALSE(item(0, 1)->isSelected());
    EXPECT_EQ(panel().getToolBar()->actions().size(), 1);

    // A click on empty space in the view selects no object: the tree and the panel let go of theirs.
    announced.clear();
    scene.setSelectedObjects({});
    EXPECT_TRUE(tree().selectedItems().isEmpty());
    EXPECT_EQ(panel().getEditorType(), PropertiesEditorType::None);
    ASSERT_FALSE(announced.isEmpty());
    EXPECT_TRUE(announced.last()[0].value<std::vector<uint64_t>>().empty());
    // What selects no object stays.
    select({topItem("Source")});
    scene.setSelectedObjects({});
    EXPECT_TRUE(topItem("Source")->isSelected());
    EXPECT_EQ(panel().getEditorType(), PropertiesEditorType::Source);
}

TEST_F(SceneFrame, DeletionWorksFromTheHighestPositionDown) {
    addComponents(3); // Body, Plate, Extra0, Extra1, Extra2
    struct Case {
        const char* name;
        Selection selection;
        std::vector<std::string> left;
        // Left empty where Body itself is deleted. The sub-components are then not compared, since
        // position 0 holds another component.
        std::vector<std::string> bodySubs;
    };
    const Case cases[] = {
        {"components 1 and 3", {{3, -1}, {1, -1}}, {"Body", "Extra0", "Extra2"}, {"Body#1", "Hole"}},
        {"a component with one of its sub-components", {{0, 1}, {0, -1}}, {"Plate", "Extra0", "Extra1", "Extra2"}, {}},
        {"a sub-component", {{0, 0}}, {"Body", "Plate", "Extra0", "Extra1", "Extra2"}, {"Hole"}},
    };
    // Each row deletes for real, so the component list is put back from this copy before the next
    // one.
    const World original = world;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.sampleComponents = original.sampleComponents;
        scene.updateTree();
        QSignalSpy changed(&scene, &SceneWidget::objectsChange);
        ModalResponder responder;
        responder.press(QDialogButtonBox::Ok);
        // Positions shift when something is removed, so the highest has to go first. For 3 and 1,
        // removing Extra1 leaves Plate at 1. The other way round, Extra1 would move to 2 and
        // position 3 would be Extra2. In the second row, removing component 0 first would make {0,
        // 1} point into Plate.
        scene.deleteObjects(c.selection);
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(responder.seen()[0].text, "Seleted items will be delete");
        EXPECT_EQ(names(), c.left);
        if (!c.bodySubs.empty()) {
            std::vector<std::string> subs;
            for (const auto& sub : world.sampleComponents[0].sampleSubComponents) {
                subs.push_back(sub.name);
            }
            EXPECT_EQ(subs, c.bodySubs);
        }
        // One signal for the whole selection, not one for each deleted object.
        EXPECT_EQ(changed.size(), 1);
        // The position just past the last component. A tree that had not been rebuilt would still
        // have an item there.
        EXPECT_EQ(tree().findComponentItem(world.sampleComponents.size()), nullptr) << "the tree was rebuilt";
    }
}

TEST_F(SceneFrame, CancelOrRefusedGuardChangesNothing) {
    const auto before = names();
    QSignalSpy changed(&scene, &SceneWidget::objectsChange);
    {
        ModalResponder responder;
        // Without a radiograph, the only box is the question about deleting, and Cancel answers
        // that one.
        responder.press(QDialogButtonBox::Cancel);
        scene.deleteObjects({{0, -1}});
    }
    // From here on simulation output exists, so changes to the scene first meet the guard titled
    // "Simulation already generated".
    writeRadiograph();
    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Cancel);
        scene.deleteObjects({{0, -1}});
        responder.press(QDialogButtonBox::Cancel);
        scene.centerComponent(0);
        responder.press(QDialogButtonBox::Cancel);
        scene.addSphereComponent();
        // Three calls, three boxes: a refused guard ends the call, so the deletion does not go on
        // to ask its own question.
        ASSERT_EQ(responder.seen().size(), 3u);
        EXPECT_EQ(responder.seen()[0].title, "Simulation already generated");
    }
    EXPECT_EQ(names(), before);
    EXPECT_EQ(world.sampleComponents[0].sampleSubComponents.size(), 2u);
    EXPECT_TRUE(changed.isEmpty());
    // The refused sphere must not have started reading its mesh either.
    EXPECT_EQ(scene.readingsRunning(), 0);
}

TEST_F(SceneFrame, DeleteIconClickIsHandledAfterTheClick) {
    scene.show();
    ModalResponder responder;
    responder.press(QDialogButtonBox::Ok);
    // Emitting the signal by hand stands in for a click on the delete icon in column 2, and its
    // handlers run before the line returns.
    emit tree().itemClicked(item(1, -1), 2);
    // Deleting at once would destroy the tree item while its own click signal is still being
    // delivered, so the work has to wait for the event loop.
    EXPECT_EQ(world.sampleComponents.size(), 2u) << "nothing while the item's click is still running";
    EXPECT_TRUE(responder.waitForAll());
    // The box has been answered, but the code after it may still have to run. This wait lets the
    // deletion finish.
    QTest::qWait(5);
    EXPECT_EQ(names(), std::vector<std::string>{"Body"});
}

TEST_F(SceneFrame, RenameRefusesNamesInUseAndRevertsTheTree) {
    scene.show();
    QSignalSpy renamed(&scene, &SceneWidget::objectRenamed);
    typeName(tree(), item(1, -1), "Lid");
    // The signal may already have come while the name was typed. wait counts only later signals
    // and would then run out its ten seconds and fail, so the size is tested first.
    ASSERT_TRUE(renamed.size() == 1 || renamed.wait(10000));
    EXPECT_EQ(world.sampleComponents[1].name, "Lid");
    EXPECT_EQ(renamed.size(), 1);

    ModalResponder responder;
    responder.press(QDialogButtonBox::Ok);
    // Component 0 already has this name. The refusal has to leave the world alone and also put
    // back the text the user typed into the tree.
    typeName(tree(), item(1, -1), "Body");
    EXPECT_TRUE(responder.waitForAll());
    QTest::qWait(5);
    EXPECT_EQ(responder.seen()[0].title, "Can't rename sample component");
    EXPECT_EQ(responder.seen()[0].text,
              "Can't rename sample component, another sample component with same name Body already exists");
    EXPECT_EQ(world.sampleComponents[1].name, "Lid");
    EXPECT_EQ(item(1, -1)->text(0), "Lid") << "the old name comes back";

    responder.press(QDialogButtonBox::Ok);
    // Names of sub-components must differ too: "Body#1" is taken by the first sub-component of the
    // same parent.
    typeName(tree(), item(0, 1), "Body#1");
    EXPECT_TRUE(responder.waitForAll());
    QTest::qWait(5);
    EXPECT_EQ(responder.seen()[1].title, "Can't rename subcomponent");
    EXPECT_EQ(world.sampleComponents[0].sampleSubComponents[1].name, "Hole");

    // Renaming the component carries its default-named sub-components along.
    scene.renameObject(0, -1, "Shell");
    EXPECT_EQ(world.sampleComponents[0].sampleSubComponents[0].name, "Shell#1");
    EXPECT_EQ(world.sampleComponents[0].sampleSubComponents[1].name, "Hole");
    // One signal for "Lid" and one for "Shell". The refused names sent none, and neither did the
    // sub-component that was carried along.
    EXPECT_EQ(renamed.size(), 2);
}

TEST_F(SceneFrame, VisibilityAndHideAllButThis) {
    QSignalSpy display(&scene, &SceneWidget::displayModeChange);
    scene.toggleVisibility(1, -1);
    EXPECT_FALSE(world.sampleComponents[1].objectSample.visible);
    // This sub-component starts hidden, so the toggle makes it visible, while component 1 above
    // went from visible to hidden.
    scene.toggleVisibility(0, 1);
    EXPECT_TRUE(world.sampleComponents[0].sampleSubComponents[1].objectSample.visible);
    EXPECT_EQ(display.size(), 2);

    scene.hideAllButThis(0, 1);
    EXPECT_FALSE(world.sampleComponents[0].objectSample.visible) << "its own component is hidden too";
    EXPECT_FALSE(world.sampleComponents[0].sampleSubComponents[0].objectSample.visible);
    EXPECT_TRUE(world.sampleComponents[0].sampleSubComponents[1].objectSample.visible);
    EXPECT_FALSE(world.sampleComponents[1].objectSample.visible);
    // One more signal for the whole change, although several objects were switched.
    EXPECT_EQ(display.size(), 3);

    // Component 1 was hidden by the call before, so this call has to show its target as well as
    // hide the others.
    scene.hideAllButThis(1, -1);
    EXPECT_TRUE(world.sampleComponents[1].objectSample.visible);
    EXPECT_FALSE(world.sampleComponents[0].sampleSubComponents[1].objectSample.visible);
}

TEST_F(SceneFrame, FrameShowsTreeAndEditor) {
    scene.show();
    item(0, -1)->setSelected(true);
    ASSERT_EQ(panel().getEditorType(), PropertiesEditorType::Component);
    // Gives the frame time to lay out and paint the new editor before the screenshot is taken.
    QTest::qWait(20);
    const QImage shot = saveScreenshot(&scene, "component");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    // The whole frame can have several colours while one part stays empty, so the tree and the
    // editor are each compared with the background in the same picture.
    EXPECT_TRUE(childDiffersFromBackground(shot, &scene, &tree()));
    EXPECT_TRUE(childDiffersFromBackground(shot, &scene, panel().getEditor()));

    World other;
    // The frame already works with the fixture's world and refuses another one, as the properties
    // panel does.
    EXPECT_THROW(scene.setWorld(&other), std::runtime_error);
}

} // namespace
