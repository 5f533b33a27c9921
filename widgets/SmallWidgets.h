#pragma once

// Small widgets of the kit: a clickable label, a zoomable graphics view, a combo box that remembers the item
// selected before its popup opened, and an item delegate that draws the style sheet's border colour.

#include <QColor>
#include <QComboBox>
#include <QGraphicsView>
#include <QItemDelegate>
#include <QLabel>
#include <QUuid>

// A label drawn in the highlight colour that turns to the highlighted-text colour under the pointer and
// emits clicked() when pressed.
class ClickableQLabel : public QLabel {
    Q_OBJECT

public:
    explicit ClickableQLabel(QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setTextColour(QPalette::ColorRole role);
};

// A graphics view that zooms with the wheel (by 1.15 a notch, under the pointer) and pans by dragging with
// the left button.
class CustomView : public QGraphicsView {
public:
    explicit CustomView(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// A combo box that keeps, at each mouse press (which opens the popup), the current item's uuid (its
// Qt::UserRole data), so that a caller can compare the selection after the popup with the one before.
class CustomComboBox : public QComboBox {
public:
    explicit CustomComboBox(QWidget* parent = nullptr) : QComboBox(parent) {}
    const QUuid& uuidBeforePopup() const { return uuid_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QUuid uuid_;
};

// Paints each cell, then a 1-pixel line along the cell's top edge in the border colour of the application
// style sheet's "QTableWidget::item" rule (the colour stays invalid, and the line invisible, without one).
class DrawFirstColumnWithoutBorderDelegate : public QItemDelegate {
public:
    explicit DrawFirstColumnWithoutBorderDelegate(QObject* parent = nullptr);
    const QColor& borderColour() const { return borderColour_; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The border colour of a style sheet's "QTableWidget::item" rules: the text from the first '#' up to the
    // first ';' of each "border" line up to the rule's '}', the last one winning; invalid without one.
    static QColor borderColourOf(const QString& styleSheet);

private:
    QColor borderColour_;
};
