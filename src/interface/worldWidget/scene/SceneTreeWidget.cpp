/*
 * Shows the World's acquisition setup and sample objects as a tree and turns clicks, menu choices,
 * the Delete key and renames into signals. updateWorld rebuilds the whole tree from the World and
 * only reads it; changes to the World are left to whoever receives the signals. An object is named
 * throughout by a pair of positions, the component's and the subcomponent's, with -1 as the second
 * for the component itself. Those positions are stored in the items and captured by their rename
 * functions, so they hold only until the World's lists change, and updateWorld must then run
 * again. The selection and icon methods look items up by the same positions.
 */
#include "interface/worldWidget/scene/SceneTreeWidget.h"

#include "core/Logger.h"
#include "core/WidgetUtilities.h"
#include "interface/worldWidget/scene/SceneItemType.h"
#include "interface/worldWidget/scene/SceneTreeWidgetItem.h"
#include "world/World.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSet>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// Only marked for translation here, as there is no tr() at namespace scope; fillObjectColumns
// translates it at run time. The context string has to stay the class name, or that tr() would not
// find the translation.
const char* const visibilityToolTip = QT_TRANSLATE_NOOP("SceneTreeWidget", "Show/Hide the object in the 3D view");

// A type outside 0 to 4 gives a component the mesh icon, but gives a subcomponent an empty path,
// which fillObjectColumns takes as "set no icon".
QString objectIconPath(int objectType, bool component) {
    switch (objectType) {
    case 0:
        return ":/commonDark/sphere.svg";
    case 1:
        return ":/commonDark/wedge.svg";
    case 2:
        return ":/commonDark/mesh.svg";
    case 3:
        return ":/commonDark/cylinder.svg";
    case 4:
        return ":/commonDark/cube.svg";
    default:
        return component ? ":/commonDark/mesh.svg" : QString();
    }
}

QIcon visibilityIcon(bool visible) {
    return iconFromPixmap(visible ? ":/commonDark/eye.svg" : ":/commonDark/no_eye.svg");
}

// Gives nullptr for a null item as well as for an item of another class, so callers need a single
// check for both.
SceneTreeWidgetItem* asSceneItem(QTreeWidgetItem* item) {
    return dynamic_cast<SceneTreeWidgetItem*>(item);
}

// Walks the items depth first with their paths: the column-0 texts from the top level joined by "->".
void walkWithPaths(QTreeWidgetItem* item, const QString& prefix,
                   const std::function<void(QTreeWidgetItem*, const QString&)>& visit) {
    // For a subcomponent "Hole" of a component "Ball" the path is "Sample->Ball->Hole". Siblings
    // with the same text share one path, so updateWorld cannot tell them apart.
    const QString path = prefix + item->text(0);
    visit(item, path);
    for (int i = 0; i < item->childCount(); ++i) {
        walkWithPaths(item->child(i), path + "->", visit);
    }
}

} // namespace

QWidget* LineEditDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const {
    return new QLineEdit(parent);
}

// Without an editor the view starts no edit. The editable flag of a tree item covers its whole
// row, so it is this delegate that keeps the icon columns from being edited while the name column
// can be.
QWidget* NoEditDelegate::createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const {
    return nullptr;
}

SceneTreeWidget::SceneTreeWidget(QWidget* parent) : QTreeWidget(parent) {
    // With this policy Qt emits customContextMenuRequested, which showContextMenu needs, instead
    // of calling contextMenuEvent.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &SceneTreeWidget::showContextMenu);
    connect(this, &QTreeWidget::itemClicked, this, &SceneTreeWidget::onItemClicked);
    // A view does not take ownership of its delegates; the parent given here is what deletes them
    // with the tree.
    setItemDelegateForColumn(0, new LineEditDelegate(this));
    setItemDelegateForColumn(1, new NoEditDelegate(this));
    setItemDelegateForColumn(2, new NoEditDelegate(this));
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "Scene tree widget created";
}

SceneTreeWidget::~SceneTreeWidget() {
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "Scene tree widget destroyed";
}

// Reached from the rename functions that updateWorld installs on the items; subComponentId is -1
// for a component. An edit that ends with the same text emits nothing.
void SceneTreeWidget::emitRenameLater(size_t componentId, int subComponentId, const QString& oldName,
                                      const QString& newName) {
    if (oldName == newName) {
        return;
    }
    // Queued: the item's own setData is still running when the rename arrives; the frame's handling rebuilds
    // the tree (deleting that item) and may open a message box, so it must run after the edit has returned.
    QTimer::singleShot(0, this, [this, componentId, subComponentId, newName] {
        // The positions and the name are captured by value, so this works even when the edited
        // item has been deleted meanwhile. As the tree is the timer's context object, the call is
        // dropped if the tree is destroyed first.
        emit reNameObject(componentId, subComponentId, newName);
    });
}

void SceneTreeWidget::updateWorld(World& world) {
    // Holds the collapsed paths rather than the expanded ones, so whatever was not there before
    // appears expanded: everything on the first call, and later each new object. A renamed object
    // has a new path and so also comes back expanded, with everything below it.
    QSet<QString> collapsed;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        walkWithPaths(topLevelItem(i), QString(), [&collapsed](QTreeWidgetItem* item, const QString& path) {
            if (!item->isExpanded()) {
                collapsed.insert(path);
            }
        });
    }

    // Deletes every item, and the selection goes with them. Pointers to items must not be kept
    // across this call, and the collapsed paths have to be collected before it.
    clear();
    setIconSize(QSize(24, 24));
    header()->setStretchLastSection(false); // the name column takes the room, the icon columns their icons
    header()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < columnCount(); ++column) {
        header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }

    // The texts are passed as literals marked with QT_TR_NOOP, so that the translation tools find
    // them, and are translated here on each rebuild.
    auto named = [](SceneTreeWidgetItem* item, const char* text, const char* icon) {
        item->setText(0, tr(text));
        item->setIcon(0, iconFromPixmap(QString(":/commonDark/") + icon));
        return item;
    };
    auto* setup =
        named(SceneTreeWidgetItem::createAcquisitionSetup(), QT_TR_NOOP("Acquisition Setup"), "acquisition_chain.svg");
    insertTopLevelItem(0, setup);
    setup->addChild(named(SceneTreeWidgetItem::createSource(), QT_TR_NOOP("Source"), "XRay_source.svg"));
    auto* detector = named(SceneTreeWidgetItem::createDetector(), QT_TR_NOOP("Detector"), "camera.svg");
    setup->addChild(detector);
    detector->addChild(
        named(SceneTreeWidgetItem::createScintillator(), QT_TR_NOOP("Scintillator"), "scintillator.svg"));
    detector->addChild(named(SceneTreeWidgetItem::createSensor(), QT_TR_NOOP("Sensor"), "sensor.svg"));
    detector->addChild(named(SceneTreeWidgetItem::createLens(), QT_TR_NOOP("Lens"), "lens.svg"));
    detector->addChild(named(SceneTreeWidgetItem::createPSF(), QT_TR_NOOP("PSF"), "PSF.svg"));

    auto* sample = named(SceneTreeWidgetItem::createSample(), QT_TR_NOOP("Sample"), "samples.svg");
    // sampleItem() finds this item by its top-level index 1, so the order of the top-level items
    // cannot change without changing it too.
    insertTopLevelItem(1, sample);

    // Column 0 holds the name and the shape's icon, column 1 the eye and column 2 the delete icon;
    // onItemClicked relies on the same column numbers.
    auto fillObjectColumns = [](SceneTreeWidgetItem* item, const std::string& name, const QString& icon, bool visible) {
        item->setText(0, QString::fromStdString(name));
        if (!icon.isEmpty()) {
            item->setIcon(0, iconFromPixmap(icon));
        }
        item->setToolTip(1, tr(visibilityToolTip));
        item->setIcon(1, visibilityIcon(visible));
        item->setIcon(2, iconFromPixmap(":/commonDark/delete.svg"));
    };
    for (size_t i = 0; i < world.sampleComponents.size(); ++i) {
        const SampleComponent& component = world.sampleComponents[i];
        auto* componentItem = SceneTreeWidgetItem::createComponent(i);
        fillObjectColumns(componentItem, component.name, objectIconPath(component.sampleComponentType, true),
                          component.objectSample.visible);
        // Installed after fillObjectColumns has set the name, so that filling in the text is not
        // taken for a rename by the user.
        componentItem->renameFunction = [this, i](const QString& oldName, const QString& newName) {
            emitRenameLater(i, -1, oldName, newName);
        };
        sample->addChild(componentItem);
        for (size_t j = 0; j < component.sampleSubComponents.size(); ++j) {
            const SampleSubComponent& sub = component.sampleSubComponents[j];
            auto* subItem = SceneTreeWidgetItem::createSubComponent(i, j);
            fillObjectColumns(subItem, sub.name, objectIconPath(sub.sampleSubComponentType, false),
                              sub.objectSample.visible);
            subItem->renameFunction = [this, i, j](const QString& oldName, const QString& newName) {
                emitRenameLater(i, static_cast<int>(j), oldName, newName);
            };
            componentItem->addChild(subItem);
        }
    }

    insertTopLevelItem(
        2, named(SceneTreeWidgetItem::createReconstruction(), QT_TR_NOOP("Reconstruction"), "reconstruction.svg"));
    insertTopLevelItem(3, named(SceneTreeWidgetItem::createScatterSimulation(), QT_TR_NOOP("Scatter Simulation (beta)"),
                                "MonteCarlo.svg"));

    // Done last, since expanding has an effect only on items that are already in the tree, and the
    // paths need the final parents and texts.
    for (int i = 0; i < topLevelItemCount(); ++i) {
        walkWithPaths(topLevelItem(i), QString(), [&collapsed](QTreeWidgetItem* item, const QString& path) {
            item->setExpanded(!collapsed.contains(path));
        });
    }
}

// nullptr until updateWorld has filled the tree for the first time, hence the checks in the find
// methods and in setSelectedItems.
QTreeWidgetItem* SceneTreeWidget::sampleItem() const {
    return topLevelItem(1);
}

// Compares the stored position instead of using it as a child index, so an unknown position gives
// nullptr.
SceneTreeWidgetItem* SceneTreeWidget::findComponentItem(size_t componentId) const {
    QTreeWidgetItem* sample = sampleItem();
    if (!sample) {
        return nullptr;
    }
    for (int i = 0; i < sample->childCount(); ++i) {
        SceneTreeWidgetItem* item = asSceneItem(sample->child(i));
        if (item && item->componentId == componentId) {
            return item;
        }
    }
    return nullptr;
}

SceneTreeWidgetItem* SceneTreeWidget::findSubComponentItem(size_t componentId, size_t subComponentId) const {
    QTreeWidgetItem* sample = sampleItem();
    if (!sample) {
        return nullptr;
    }
    for (int i = 0; i < sample->childCount(); ++i) {
        SceneTreeWidgetItem* component = asSceneItem(sample->child(i));
        if (!component || component->componentId != componentId || component->childCount() == 0) {
            continue;
        }
        for (int j = 0; j < component->childCount(); ++j) {
            SceneTreeWidgetItem* sub = asSceneItem(component->child(j));
            if (sub && sub->subComponentId == subComponentId) {
                return sub;
            }
        }
    }
    return nullptr;
}

// A position that is not found leaves the present selection as it is. The sample item is expanded
// so that the selected row can be seen.
void SceneTreeWidget::selectComponent(size_t componentId) {
    if (SceneTreeWidgetItem* item = findComponentItem(componentId)) {
        clearSelection();
        item->setSelected(true);
        sampleItem()->setExpanded(true);
    }
}

void SceneTreeWidget::selectSubComponent(size_t componentId, size_t subComponentId) {
    if (SceneTreeWidgetItem* item = findSubComponentItem(componentId, subComponentId)) {
        clearSelection();
        item->setSelected(true);
        sampleItem()->setExpanded(true);
        item->parent()->setExpanded(true);
    }
}

// Changes the one icon in place, without a rebuild, so selection and expansion stay. Any negative
// subComponentId means the component itself.
void SceneTreeWidget::setVisibleIcon(size_t componentId, int subComponentId, bool visible) {
    SceneTreeWidgetItem* item = subComponentId < 0
                                    ? findComponentItem(componentId)
                                    : findSubComponentItem(componentId, static_cast<size_t>(subComponentId));
    if (item) {
        item->setIcon(1, visibilityIcon(visible));
    }
}

// Replaces the selection, for example to restore it after a rebuild. An empty list changes nothing
// rather than clearing it. A pair that is not found is logged and skipped, and the others are
// still selected.
void SceneTreeWidget::setSelectedItems(const std::vector<std::pair<size_t, int>>& selection) {
    if (selection.empty() || !sampleItem()) {
        return;
    }
    clearSelection();
    sampleItem()->setExpanded(true);
    for (const auto& [c, s] : selection) {
        SceneTreeWidgetItem* item = nullptr;
        if (s == -1) {
            item = findComponentItem(c);
        } else if (s >= 0) {
            item = findSubComponentItem(c, static_cast<size_t>(s));
            // Expands the parent so that the subcomponent's row is visible; this happens even when
            // the subcomponent itself is not found.
            if (SceneTreeWidgetItem* component = findComponentItem(c)) {
                component->setExpanded(true);
            }
        }
        if (item) {
            item->setSelected(true);
        } else {
            BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning)
                << "SceneTreeWidget: item not found. Component id is " << c << " and subcomponent id is " << s;
        }
    }
}

// Acts on the clicked object alone, even when several are selected. Clicks on the name column and
// on items that are not sample objects emit nothing here.
void SceneTreeWidget::onItemClicked(QTreeWidgetItem* treeItem, int column) {
    SceneTreeWidgetItem* item = asSceneItem(treeItem);
    if (!item || (item->type != SceneItemType::Component && item->type != SceneItemType::SubComponent)) {
        return;
    }
    const int sub = item->type == SceneItemType::Component ? -1 : static_cast<int>(item->subComponentId);
    if (column == 1) {
        emit visibleModeChange(item->componentId, sub);
    } else if (column == 2) {
        emit onDelete({{item->componentId, sub}});
    }
}

// All or nothing: the selection must be components only, or subcomponents of one component only.
// Components 0 and 2 give {(0,-1), (2,-1)}, subcomponents 1 and 3 of component 0 give {(0,1),
// (0,3)}, and a component together with a subcomponent gives an empty list. The pairs keep the
// order of selectedItems() and are not sorted by position.
std::vector<std::pair<size_t, int>> SceneTreeWidget::deletableSelection() const {
    const QList<QTreeWidgetItem*> selected = selectedItems();
    if (selected.isEmpty()) {
        return {};
    }
    SceneTreeWidgetItem* first = asSceneItem(selected.front());
    if (!first || (first->type != SceneItemType::Component && first->type != SceneItemType::SubComponent)) {
        return {};
    }
    std::vector<std::pair<size_t, int>> pairs;
    for (QTreeWidgetItem* treeItem : selected) {
        SceneTreeWidgetItem* item = asSceneItem(treeItem);
        if (!item || item->type != first->type ||
            (first->type == SceneItemType::SubComponent && item->componentId != first->componentId)) {
            return {};
        }
        pairs.emplace_back(item->componentId,
                           item->type == SceneItemType::Component ? -1 : static_cast<int>(item->subComponentId));
    }
    return pairs;
}

void SceneTreeWidget::showContextMenu(const QPoint& pos) {
    // exec() returns when the menu closes, and the menu is deleted after that at the end of this
    // scope.
    if (std::unique_ptr<QMenu> menu = createContextMenu()) {
        menu->exec(mapToGlobal(pos));
    }
}

// Builds the menu for the current selection without showing it; the caller owns the result.
// nullptr means there is nothing to offer, for instance with only the source selected or with a
// mixed selection.
std::unique_ptr<QMenu> SceneTreeWidget::createContextMenu() {
    const QList<QTreeWidgetItem*> selected = selectedItems();
    if (selected.isEmpty()) {
        return nullptr;
    }
    auto menuOwner = std::make_unique<QMenu>(this);
    QMenu& menu = *menuOwner;
    auto entry = [&menu](QMenu* into, const char* text, const char* icon, const std::function<void()>& run) {
        QAction* action = into->addAction(QIcon(QString(":/commonDark/") + icon), tr(text));
        // The main menu is the context object for the entries of the submenu as well, so every
        // connection ends with it.
        QObject::connect(action, &QAction::triggered, &menu, run);
    };
    SceneTreeWidgetItem* first = asSceneItem(selected.front());
    if (selected.size() == 1 && first) {
        // Copied so that the actions capture the number and not the item, which a rebuild may
        // delete.
        const size_t c = first->componentId;
        if (first->type == SceneItemType::Sample) {
            entry(&menu, QT_TR_NOOP("Add a sphere"), "sphere.svg", [this] { emit onAddSphereComponent(); });
            entry(&menu, QT_TR_NOOP("Add a cylinder"), "cylinder.svg", [this] { emit onAddCylinderComponent(); });
            entry(&menu, QT_TR_NOOP("Add a cube"), "cube.svg", [this] { emit onAddCubeComponent(); });
            entry(&menu, QT_TR_NOOP("Add a wedge"), "wedge.svg", [this] { emit onAddCrackComponent(); });
            entry(&menu, QT_TR_NOOP("Add a mesh"), "mesh.svg", [this] { emit onAddMeshComponent(); });
        } else if (first->type == SceneItemType::Component) {
            entry(&menu, QT_TR_NOOP("Hide all but this"), "hideAllButThis.svg",
                  [this, c] { emit hideAllButThis(c, -1); });
            entry(&menu, QT_TR_NOOP("Center component"), "center.svg", [this, c] { emit centerComponent(c); });
            entry(&menu, QT_TR_NOOP("Delete component"), "delete.svg", [this, c] { emit onDelete({{c, -1}}); });
            QMenu* add = menu.addMenu(QIcon(":/commonDark/add.svg"), tr("Add a subcomponent"));
            entry(add, QT_TR_NOOP("Mesh"), "mesh.svg", [this, c] { emit onAddMeshSubComponent(c); });
            entry(add, QT_TR_NOOP("Sphere"), "sphere.svg", [this, c] { emit onAddSphereSubComponent(c); });
            entry(add, QT_TR_NOOP("Cylinder"), "cylinder.svg", [this, c] { emit onAddCylinderSubComponent(c); });
            entry(add, QT_TR_NOOP("Cube"), "cube.svg", [this, c] { emit onAddCubeSubComponent(c); });
            entry(add, QT_TR_NOOP("Wedge"), "wedge.svg", [this, c] { emit onAddCrackSubComponent(c); });
        } else if (first->type == SceneItemType::SubComponent) {
            const int s = static_cast<int>(first->subComponentId);
            entry(&menu, QT_TR_NOOP("Hide all but this"), "hideAllButThis.svg",
                  [this, c, s] { emit hideAllButThis(c, s); });
            entry(&menu, QT_TR_NOOP("Delete subcomponent"), "delete.svg", [this, c, s] { emit onDelete({{c, s}}); });
        }
    } else {
        const std::vector<std::pair<size_t, int>> pairs = deletableSelection();
        if (!pairs.empty()) {
            // The first pair settles the wording for all, since deletableSelection never mixes the
            // two kinds.
            const bool components = pairs.front().second == -1;
            entry(&menu, components ? QT_TR_NOOP("Delete components") : QT_TR_NOOP("Delete subcomponents"),
                  "delete.svg", [this, pairs] { emit onDelete(pairs); });
        }
    }
    if (menu.isEmpty()) {
        return nullptr;
    }
    return menuOwner;
}

void SceneTreeWidget::keyPressEvent(QKeyEvent* event) {
    // The base class handles the key first, so the tree's normal keyboard behaviour is kept;
    // Delete is then handled in addition to it.
    QTreeWidget::keyPressEvent(event);
    if (event->key() == Qt::Key_Delete) {
        // A copy of the positions taken before the signal, so a receiver that rebuilds the tree
        // does not disturb the list it is working through.
        const std::vector<std::pair<size_t, int>> pairs = deletableSelection();
        if (!pairs.empty()) {
            emit onDelete(pairs);
        }
    }
}
