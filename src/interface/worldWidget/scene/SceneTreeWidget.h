#pragma once

#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

class QMenu;
class SceneTreeWidgetItem;
class World;

// The name column's editor: a plain line edit.
class LineEditDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The icon columns: never an editor, even on an editable item.
class NoEditDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The scene tree: the acquisition setup, the sample with its components and sub-components, the
// reconstruction and the scatter simulation of the open project. It never changes the World: it reads it when
// rebuilt and reports every request (rename, show or hide, delete, centre, add) as a signal.
class SceneTreeWidget : public QTreeWidget {
    Q_OBJECT

public:
    explicit SceneTreeWidget(QWidget* parent = nullptr);
    ~SceneTreeWidget() override;

    // Rebuilds every item; an item keeps its collapsed state across the rebuild through its path of names.
    void updateWorld(World& world);
    void selectComponent(size_t componentId);
    void selectSubComponent(size_t componentId, size_t subComponentId);
    // subComponentId -1 addresses the component itself.
    void setVisibleIcon(size_t componentId, int subComponentId, bool visible);
    void setSelectedItems(const std::vector<std::pair<size_t, int>>& selection);

    SceneTreeWidgetItem* findComponentItem(size_t componentId) const;
    SceneTreeWidgetItem* findSubComponentItem(size_t componentId, size_t subComponentId) const;

    void showContextMenu(const QPoint& pos);
    // The menu for the current selection, its entries wired to the signals; none when the selection has none.
    std::unique_ptr<QMenu> createContextMenu();
    void onItemClicked(QTreeWidgetItem* item, int column);

signals:
    void centerComponent(size_t componentId);
    void centerSubComponent(size_t componentId, size_t subComponentId);
    void onDelete(std::vector<std::pair<size_t, int>> selection);
    void onAddMeshComponent();
    void onAddSphereComponent();
    void onAddCylinderComponent();
    void onAddCubeComponent();
    void onAddCrackComponent();
    void onAddSphereSubComponent(size_t componentId);
    void onAddCylinderSubComponent(size_t componentId);
    void onAddCubeSubComponent(size_t componentId);
    void onAddCrackSubComponent(size_t componentId);
    void onAddMeshSubComponent(size_t componentId);
    void visibleModeChange(size_t componentId, int sampleSubComponentId);
    void hideAllButThis(size_t componentId, int sampleSubComponentId);
    void reNameObject(size_t componentId, int sampleSubComponentId, QString newName);
    void onSelectionChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The pairs to delete when the selection is all components, or all sub-components of the first selected
    // item's component; empty for any other selection.
    std::vector<std::pair<size_t, int>> deletableSelection() const;
    QTreeWidgetItem* sampleItem() const;
    void emitRenameLater(size_t componentId, int subComponentId, const QString& oldName, const QString& newName);
};
