// The scene tree on a World with two components: its items and kinds, expansion kept across rebuilds,
// context menus and the Delete key per selection, clicks on the icon columns, and renames.

#include "interface/worldWidget/scene/SceneTreeWidget.h"
#include "interface/worldWidget/scene/SceneItemType.h"
#include "interface/worldWidget/scene/SceneTreeWidgetItem.h"

#include "SceneFixture.h"
#include "widgets/GuiMetaTypes.h"
#include "support/LogCapture.h"
#include "support/ModalResponder.h"
#include "support/Screenshot.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using Selection = std::vector<std::pair<size_t, int>>;

namespace {

// Shows the fixture's World in a real tree widget. The base SetUp has to run first, because
// updateWorld builds the items from the components it adds. Tests change the World and call
// updateWorld again to see the rebuilt tree.
class SceneTree : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        // The signal spies store arguments as QVariants, which needs the argument types registered
        // before a signal is recorded.
        registerGuiMetaTypes();
        // Column 0 holds the name and the kind icon, column 1 the visibility icon and column 2 the
        // delete icon.
        tree.setColumnCount(3);
        tree.setHeaderHidden(true);
        tree.setSelectionMode(QAbstractItemView::ExtendedSelection);
        tree.setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
        tree.resize(360, 420);
        tree.updateWorld(world);
        tree.show();
    }

    // Follows the texts of column 0 from a top-level item downwards and returns null as soon as
    // one step has no match. The path must not be empty. A rebuild deletes the items, so tests
    // look an item up again after updateWorld instead of keeping the pointer.
    QTreeWidgetItem* item(const QStringList& path) const {
        QTreeWidgetItem* found = nullptr;
        for (int i = 0; i < tree.topLevelItemCount() && !found; ++i) {
            if (tree.topLevelItem(i)->text(0) == path.front()) {
                found = tree.topLevelItem(i);
            }
        }
        for (int depth = 1; depth < path.size() && found; ++depth) {
            QTreeWidgetItem* parent = found;
            found = nullptr;
            for (int i = 0; i < parent->childCount(); ++i) {
                if (parent->child(i)->text(0) == path[depth]) {
                    found = parent->child(i);
                }
            }
        }
        return found;
    }

    // Selects the items one by one in the given order, which matters because the expected delete
    // requests list their pairs in that order. A path that is not found ends this helper with a
    // failure but not the test that called it.
    void select(const std::vector<QStringList>& paths) {
        tree.clearSelection();
        for (const QStringList& path : paths) {
            ASSERT_NE(item(path), nullptr) << path.join("->").toStdString();
            item(path)->setSelected(true);
        }
    }

    // The texts of the menu's entries, a sub-menu as "title: entry, entry".
    static QStringList entries(QMenu* menu) {
        // A sub-menu is flattened by recursion into a single text, for example "Add a
        // subcomponent: Mesh, Sphere, Cylinder, Cube, Wedge", so one list comparison covers both
        // levels and the order of the entries.
        QStringList texts;
        for (QAction* action : menu->actions()) {
            if (action->menu()) {
                texts << action->text() + ": " + entries(action->menu()).join(", ");
            } else {
                texts << action->text();
            }
        }
        return texts;
    }

    // As a member of the derived class the tree is destroyed before the World in the base class.
    SceneTreeWidget tree;
};

TEST_F(SceneTree, ListsTheTopLevelTheDetectorChainAndTheSampleWithKindsAndIds) {
    ASSERT_EQ(tree.topLevelItemCount(), 4);
    const QStringList top = {"Acquisition Setup", "Sample", "Reconstruction", "Scatter Simulation (beta)"};
    // Runs parallel to the list of texts above: entry i of both describes top-level item i, so the
    // two must be reordered together.
    const int topKinds[] = {SceneItemType::AcquisitionSetup, SceneItemType::Sample, SceneItemType::Reconstruction,
                            SceneItemType::ScatterSimulation};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tree.topLevelItem(i)->text(0), top[i]);
        EXPECT_EQ(dynamic_cast<SceneTreeWidgetItem*>(tree.topLevelItem(i))->type, topKinds[i]);
        // The four top-level items are fixed parts of the tree and cannot be renamed.
        EXPECT_FALSE(tree.topLevelItem(i)->flags() & Qt::ItemIsEditable);
    }
    struct Expected {
        QStringList path;
        int kind;
        size_t componentId;
        size_t subComponentId;
        bool eye; // has the visibility icon and the delete icon
    };
    // The ids are unsigned, so an item that stands for no component carries this special value
    // instead of -1.
    const size_t none = SceneTreeWidgetItem::noId;
    // The ids are positions in the World's vectors: "Body" is component 0 and "Plate" component 1,
    // and within "Body" the cube is sub-component 0 and "Hole" is 1. "Plate" has the id 1 and no
    // sub-component id.
    const Expected expected[] = {
        {{"Acquisition Setup", "Source"}, SceneItemType::Source, none, none, false},
        {{"Acquisition Setup", "Detector"}, SceneItemType::Detector, none, none, false},
        {{"Acquisition Setup", "Detector", "Scintillator"}, SceneItemType::Scintillator, none, none, false},
        {{"Acquisition Setup", "Detector", "Sensor"}, SceneItemType::Sensor, none, none, false},
        {{"Acquisition Setup", "Detector", "Lens"}, SceneItemType::Lens, none, none, false},
        {{"Acquisition Setup", "Detector", "PSF"}, SceneItemType::PSF, none, none, false},
        {{"Sample", "Body"}, SceneItemType::Component, 0, none, true},
        {{"Sample", "Body", "Body#1"}, SceneItemType::SubComponent, 0, 0, true},
        {{"Sample", "Body", "Hole"}, SceneItemType::SubComponent, 0, 1, true},
        {{"Sample", "Plate"}, SceneItemType::Component, 1, none, true},
    };
    for (const Expected& e : expected) {
        // The cast of a null pointer is null, so a missing path and an item of another class both
        // end at the assertion below, with the path in the message.
        auto* found = dynamic_cast<SceneTreeWidgetItem*>(item(e.path));
        ASSERT_NE(found, nullptr) << e.path.join("->").toStdString();
        EXPECT_EQ(found->type, e.kind) << e.path.join("->").toStdString();
        EXPECT_EQ(found->componentId, e.componentId) << e.path.join("->").toStdString();
        EXPECT_EQ(found->subComponentId, e.subComponentId) << e.path.join("->").toStdString();
        EXPECT_FALSE(found->icon(0).isNull()) << e.path.join("->").toStdString();
        // One flag decides four things together: both icons, the tool tip of the eye column and
        // whether the name can be edited. Only components and sub-components have them.
        EXPECT_EQ(!found->icon(1).isNull(), e.eye) << e.path.join("->").toStdString();
        EXPECT_EQ(!found->icon(2).isNull(), e.eye) << e.path.join("->").toStdString();
        EXPECT_EQ(found->toolTip(1).isEmpty(), !e.eye) << e.path.join("->").toStdString();
        EXPECT_EQ(bool(found->flags() & Qt::ItemIsEditable), e.eye) << e.path.join("->").toStdString();
    }
    EXPECT_EQ(item({"Sample", "Body"})->toolTip(1), "Show/Hide the object in the 3D view");
    EXPECT_EQ(item({"Sample"})->childCount(), 2);
    EXPECT_EQ(tree.findSubComponentItem(0, 1), item({"Sample", "Body", "Hole"}));
    // Component 1 exists but has no sub-components, so the lookup must give null instead of
    // falling back to the component's item.
    EXPECT_EQ(tree.findSubComponentItem(1, 0), nullptr);

    // The picture is only meaningful once the window is on screen; the short wait afterwards lets
    // pending paint events run.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    QTest::qWait(50);
    const QImage shot = saveScreenshot(&tree, "tree");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    // The kind icon of "Body" and the eye column of "Hole" are drawn, not background.
    const QRect bodyIcon = tree.visualItemRect(item({"Sample", "Body"}));
    const QRect holeRow = tree.visualItemRect(item({"Sample", "Body", "Hole"}));
    const int eyeLeft = tree.header()->sectionViewportPosition(1);
    // The cell is put together from two sources: the header gives the left edge and width of
    // column 1, the row of "Hole" gives the top and height.
    const QRect holeEye(eyeLeft, holeRow.top(), tree.header()->sectionSize(1), holeRow.height());
    // The background colour is read two pixels inside the lower right corner of the viewport,
    // which has to stay free of rows. Enough new items to fill the 420 pixel high tree would make
    // this sample unusable.
    const QColor background = shot.pixelColor(
        tree.viewport()->mapTo(&tree, QPoint(tree.viewport()->width() - 2, tree.viewport()->height() - 2)));
    // Item rectangles count from the viewport, but the picture covers the whole widget, so both
    // areas are shifted by the viewport's position before they are compared.
    const QPoint offset = tree.viewport()->mapTo(&tree, QPoint(0, 0));
    EXPECT_TRUE(regionDiffersFrom(shot, QRect(bodyIcon.topLeft() + offset, QSize(40, bodyIcon.height())), background));
    EXPECT_TRUE(regionDiffersFrom(shot, holeEye.translated(offset), background));
}

TEST_F(SceneTree, AWorldWithoutComponentsHasAnEmptySample) {
    // Four top-level items must remain: the components hang below "Sample", which itself does not
    // depend on them.
    world.sampleComponents.clear();
    tree.updateWorld(world);
    ASSERT_EQ(tree.topLevelItemCount(), 4);
    EXPECT_EQ(item({"Sample"})->childCount(), 0);
}

// Expansion is remembered by the path of texts and not by the item, since a rebuild creates new
// items. Renaming "Body" to "Shell" therefore loses its collapsed state, while the "Detector" path
// is unchanged and stays collapsed.
TEST_F(SceneTree, CollapsedItemsStayCollapsedAcrossRebuildsUntilTheirPathChanges) {
    item({"Acquisition Setup", "Detector"})->setExpanded(false);
    item({"Sample", "Body"})->setExpanded(false);
    tree.updateWorld(world);
    EXPECT_FALSE(item({"Acquisition Setup", "Detector"})->isExpanded());
    EXPECT_FALSE(item({"Sample", "Body"})->isExpanded());
    EXPECT_TRUE(item({"Acquisition Setup"})->isExpanded());
    EXPECT_TRUE(item({"Sample"})->isExpanded());

    world.sampleComponents[0].setName("Shell");
    tree.updateWorld(world);
    EXPECT_TRUE(item({"Sample", "Shell"})->isExpanded()) << "a new path comes up expanded";
    EXPECT_FALSE(item({"Acquisition Setup", "Detector"})->isExpanded());
}

// Of the four clicks two count: the eye of "Hole" asks to change component 0, sub-component 1, and
// the delete column of "Plate" asks to delete {1, -1}, where -1 means the component itself.
// "Source" has no eye, and column 0 only holds the name.
TEST_F(SceneTree, ClicksOnTheIconColumnsAskToShowOrDeleteAndChangeNoIcon) {
    QSignalSpy visible(&tree, &SceneTreeWidget::visibleModeChange);
    QSignalSpy deleted(&tree, &SceneTreeWidget::onDelete);
    QTreeWidgetItem* hole = item({"Sample", "Body", "Hole"});
    // The cache key of an icon changes when the icon is replaced, which makes it a cheap test for
    // "same icon". The click must leave it alone, because it only sends a request.
    const qint64 eyeBefore = hole->icon(1).cacheKey();
    tree.onItemClicked(hole, 1);
    tree.onItemClicked(item({"Sample", "Plate"}), 2);
    tree.onItemClicked(item({"Acquisition Setup", "Source"}), 1);
    tree.onItemClicked(item({"Sample", "Plate"}), 0);
    ASSERT_EQ(visible.size(), 1);
    EXPECT_EQ(visible[0][0].value<size_t>(), 0u);
    EXPECT_EQ(visible[0][1].toInt(), 1);
    EXPECT_EQ(hole->icon(1).cacheKey(), eyeBefore);
    ASSERT_EQ(deleted.size(), 1);
    EXPECT_EQ(deleted[0][0].value<Selection>(), (Selection{{1, -1}}));

    // The fixture creates "Hole" hidden, so setting the icon to visible is a real change and must
    // give another key.
    tree.setVisibleIcon(0, 1, true);
    EXPECT_NE(hole->icon(1).cacheKey(), eyeBefore);
}

// One selection with the menu it must open and the request one of its entries must send. Cases
// without a menu leave trigger and signal unset, as the test returns before it reads them.
struct MenuCase {
    const char* name;
    std::vector<QStringList> selection;
    QStringList entries;  // empty: no menu
    QString trigger;      // entry to trigger ("Sub menu/Entry" for a sub-menu entry)
    const char* signal;   // signal expected from it
    QList<QVariant> args; // its arguments, a selection as its QVariant
};

void PrintTo(const MenuCase& c, std::ostream* os) {
    *os << c.name;
}

class SceneTreeMenus : public SceneTree, public ::testing::WithParamInterface<MenuCase> {};

// Wraps a selection so that it can stand next to plain numbers in the argument list of a case.
QVariant pairs(const Selection& s) {
    return QVariant::fromValue(s);
}

// The menu is created but not shown, so no event loop is needed: triggering an action emits the
// signal before trigger() returns.
TEST_P(SceneTreeMenus, OfferTheEntriesOfTheSelectionAndEmitTheirRequests) {
    const MenuCase& c = GetParam();
    select(c.selection);
    std::unique_ptr<QMenu> menu = tree.createContextMenu();
    if (c.entries.isEmpty()) {
        EXPECT_EQ(menu, nullptr);
        return;
    }
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(entries(menu.get()), c.entries);
    for (QAction* action : menu->actions()) {
        EXPECT_FALSE(action->icon().isNull()) << action->text().toStdString();
    }
    // The signal is looked up by its text so that one test body can serve signals with different
    // arguments. The signature must have the types as the meta object spells them; normalizing
    // only evens out things like spacing, and a misspelt signature gives -1.
    const int index = tree.metaObject()->indexOfSignal(QMetaObject::normalizedSignature(c.signal));
    ASSERT_GE(index, 0) << c.signal;
    // The spy must exist before the entry is triggered, or the emission is missed.
    QSignalSpy spy(&tree, tree.metaObject()->method(index));
    QMenu* into = menu.get();
    QString text = c.trigger;
    // "Add a subcomponent/Cube" is split at the slash: the first part picks the sub-menu and
    // "Cube" is then searched in it. If no entry has the title, the search stays in the top menu
    // and ends at the assertion that something was triggered.
    if (text.contains('/')) {
        for (QAction* action : menu->actions()) {
            if (action->text() == text.section('/', 0, 0)) {
                into = action->menu();
            }
        }
        text = text.section('/', 1);
    }
    bool triggered = false;
    // The loop runs on after a match, so two entries with the same text would both fire and the
    // check for exactly one emission would fail.
    for (QAction* action : into->actions()) {
        if (action->text() == text) {
            action->trigger();
            triggered = true;
        }
    }
    ASSERT_TRUE(triggered) << c.trigger.toStdString();
    ASSERT_EQ(spy.size(), 1);
    ASSERT_EQ(spy[0].size(), c.args.size());
    for (int i = 0; i < c.args.size(); ++i) {
        // Selections are compared as vectors. Other arguments are compared as integers, because
        // the cases hold plain ints while a signal may carry a size_t.
        if (c.args[i].canConvert<Selection>() && c.args[i].userType() == qMetaTypeId<Selection>()) {
            EXPECT_EQ(spy[0][i].value<Selection>(), c.args[i].value<Selection>()) << i;
        } else {
            EXPECT_EQ(spy[0][i].toLongLong(), c.args[i].toLongLong()) << i;
        }
    }
}

// Paths shared by the case tables and the later tests. They hold texts and not items, so they stay
// usable after a rebuild as long as the names do not change.
const QStringList body = {"Sample", "Body"};
const QStringList plate = {"Sample", "Plate"};
const QStringList body1 = {"Sample", "Body", "Body#1"};
const QStringList hole = {"Sample", "Body", "Hole"};

// The order of a multiple selection is kept: selecting "Plate" and then "Body" gives {1, -1}, {0,
// -1}. A component together with a sub-component opens no menu, nor does "Source" or an empty
// selection. The lambda turns the case name into part of the test name, so names must be unique
// and contain no spaces.
INSTANTIATE_TEST_SUITE_P(Selections, SceneTreeMenus,
                         ::testing::Values(MenuCase{"Sample",
                                                    {{"Sample"}},
                                                    {"Add a sphere", "Add a cylinder", "Add a cube", "Add a wedge",
                                                     "Add a mesh"},
                                                    "Add a wedge",
                                                    "onAddCrackComponent()",
                                                    {}},
                                           MenuCase{"OneComponent",
                                                    {plate},
                                                    {"Hide all but this", "Center component", "Delete component",
                                                     "Add a subcomponent: Mesh, Sphere, Cylinder, Cube, Wedge"},
                                                    "Add a subcomponent/Cube",
                                                    "onAddCubeSubComponent(size_t)",
                                                    {QVariant(1)}},
                                           MenuCase{"OneComponentCentre",
                                                    {plate},
                                                    {"Hide all but this", "Center component", "Delete component",
                                                     "Add a subcomponent: Mesh, Sphere, Cylinder, Cube, Wedge"},
                                                    "Center component",
                                                    "centerComponent(size_t)",
                                                    {QVariant(1)}},
                                           MenuCase{"OneSubComponent",
                                                    {hole},
                                                    {"Hide all but this", "Delete subcomponent"},
                                                    "Hide all but this",
                                                    "hideAllButThis(size_t,int)",
                                                    {QVariant(0), QVariant(1)}},
                                           MenuCase{"TwoComponents",
                                                    {plate, body},
                                                    {"Delete components"},
                                                    "Delete components",
                                                    "onDelete(std::vector<std::pair<size_t,int> >)",
                                                    {pairs({{1, -1}, {0, -1}})}},
                                           MenuCase{"TwoSubComponentsOfOneComponent",
                                                    {body1, hole},
                                                    {"Delete subcomponents"},
                                                    "Delete subcomponents",
                                                    "onDelete(std::vector<std::pair<size_t,int> >)",
                                                    {pairs({{0, 0}, {0, 1}})}},
                                           MenuCase{"MixedKinds", {body, hole}, {}, {}, nullptr, {}},
                                           MenuCase{"Source", {{"Acquisition Setup", "Source"}}, {}, {}, nullptr, {}},
                                           MenuCase{"Nothing", {}, {}, {}, nullptr, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// One selection and the pairs the Delete key must ask for, each a component position and a
// sub-component position, with -1 for a whole component.
struct DeleteKeyCase {
    const char* name;
    std::vector<QStringList> selection;
    Selection expected; // empty: nothing emitted
};

void PrintTo(const DeleteKeyCase& c, std::ostream* os) {
    *os << c.name;
}

class SceneTreeDeleteKey : public SceneTree, public ::testing::WithParamInterface<DeleteKeyCase> {};

TEST_P(SceneTreeDeleteKey, AsksToDeleteOnlyAUniformSelection) {
    select(GetParam().selection);
    QSignalSpy deleted(&tree, &SceneTreeWidget::onDelete);
    QTest::keyClick(&tree, Qt::Key_Delete);
    // An empty expectation means that no signal may be sent, which is stricter than a signal with
    // an empty list.
    if (GetParam().expected.empty()) {
        EXPECT_EQ(deleted.size(), 0);
    } else {
        ASSERT_EQ(deleted.size(), 1);
        EXPECT_EQ(deleted[0][0].value<Selection>(), GetParam().expected);
    }
}

// The pairs follow the order of selection, as {0, 1}, {0, 0} for "Hole" before "Body#1" shows.
// Adding "Hole" to two components blocks the whole request instead of deleting just the
// components.
INSTANTIATE_TEST_SUITE_P(Selections, SceneTreeDeleteKey,
                         ::testing::Values(DeleteKeyCase{"OneComponent", {plate}, {{1, -1}}},
                                           DeleteKeyCase{"TwoComponents", {body, plate}, {{0, -1}, {1, -1}}},
                                           DeleteKeyCase{"SubComponents", {hole, body1}, {{0, 1}, {0, 0}}},
                                           DeleteKeyCase{"ComponentsAndASubComponent", {body, plate, hole}, {}},
                                           DeleteKeyCase{"Sample", {{"Sample"}}, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SceneTree, SelectionFromOutsideSelectsWhatExistsAndLogsTheRest) {
    select({plate});
    tree.setSelectedItems({});
    EXPECT_TRUE(item(plate)->isSelected()) << "an empty list keeps the selection";

    // "Body" is collapsed first, so that finding it expanded below proves that selecting "Hole"
    // from outside opens its parent.
    item(body)->setExpanded(false);
    LogCapture log;
    // The first pair is "Hole" and the second names a component that does not exist. The missing
    // one must not stop the other from being selected, and the earlier selection of "Plate" is
    // replaced.
    tree.setSelectedItems({{0, 1}, {5, -1}});
    EXPECT_TRUE(item(hole)->isSelected());
    EXPECT_FALSE(item(plate)->isSelected());
    EXPECT_TRUE(item(body)->isExpanded());
    EXPECT_EQ(log.messages(boost::log::trivial::warning),
              std::vector<std::string>{"SceneTreeWidget: item not found. Component id is 5 and subcomponent id is -1"});
}

// "Plate" itself is editable, as its name can be changed in column 0, so here the refusal has to
// depend on the column.
TEST_F(SceneTree, IconColumnsNeverOpenAnEditor) {
    for (int column : {1, 2}) {
        tree.editItem(item(plate), column);
        EXPECT_EQ(tree.viewport()->findChild<QLineEdit*>(), nullptr) << column;
    }
}

TEST_F(SceneTree, ARenameArrivesAfterTheEditAndMayRebuildTheTree) {
    // The handler does what the scene editor does: refuse a name in use with a message box, otherwise rename;
    // then rebuild the tree, which deletes the item whose edit sent the request.
    QStringList refused;
    // c is the component's position and s the sub-component's, with -1 for the component itself.
    // Only components are renamed here, but the tree is rebuilt in every case, so after a refusal
    // it shows the World's names again.
    QObject::connect(&tree, &SceneTreeWidget::reNameObject, [&](size_t c, int s, const QString& name) {
        if (world.hasComponent(name.toStdString())) {
            QMessageBox::warning(&tree, "Rename", "A component named " + name + " already exists.");
            refused << name;
        } else if (s == -1) {
            world.sampleComponents[c].setName(name.toStdString());
        }
        tree.updateWorld(world);
    });
    // Connected after the handler on purpose of order: Qt calls slots in the order of connection,
    // so when the spy records a rename the handler has already changed the World and rebuilt the
    // tree.
    QSignalSpy renamed(&tree, &SceneTreeWidget::reNameObject);

    typeName(tree, item(plate), "Plate");
    // A request would arrive through the event loop, so the loop has to run for a moment before a
    // count of zero means anything.
    QTest::qWait(20);
    EXPECT_EQ(renamed.size(), 0) << "the same name asks nothing";

    typeName(tree, item(plate), "Lid");
    EXPECT_EQ(renamed.size(), 0) << "the request is queued, not sent while the item is being edited";
    // wait() runs the event loop, which delivers the queued request and with it the handler. The
    // item found before the rename is gone afterwards, hence the new lookup by "Lid".
    ASSERT_TRUE(renamed.wait(10000));
    EXPECT_EQ(world.sampleComponents[1].name, "Lid");
    EXPECT_NE(item({"Sample", "Lid"}), nullptr);

    ModalResponder responder;
    // The answer is prepared before the name is typed, because the handler's message box opens
    // while wait() below is running.
    responder.press(QDialogButtonBox::Ok);
    typeName(tree, item({"Sample", "Lid"}), "Body");
    ASSERT_TRUE(renamed.wait(10000));
    EXPECT_TRUE(responder.waitForAll());
    EXPECT_EQ(refused, QStringList{"Body"});
    // "Body" belongs to component 0, so the handler refuses it and both names in the World stay as
    // they were. The edited item had already taken the text "Body"; the rebuild is what brings
    // "Lid" back.
    EXPECT_EQ(world.sampleComponents[1].name, "Lid");
    EXPECT_EQ(world.sampleComponents[0].name, "Body");
    EXPECT_NE(item({"Sample", "Lid"}), nullptr) << "the old name comes back";
}

} // namespace
