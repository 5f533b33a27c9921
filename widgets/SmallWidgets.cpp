/*
 * Independent helpers that each adapt a Qt class by overriding its event handlers or its painting.
 * The order around the base class call matters: the view sets its drag mode and the combo box
 * stores its uuid before the base handler runs, while the delegate draws its line over the
 * finished cell.
 */
#include "widgets/SmallWidgets.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

ClickableQLabel::ClickableQLabel(QWidget* parent) : QLabel(parent) {
    setAttribute(Qt::WA_Hover);
    setTextColour(QPalette::Highlight);
    setAutoFillBackground(true);
}

// Overwrites only WindowText in a copy of the palette; Highlight and HighlightedText keep their
// colours, so the label can switch between them repeatedly.
void ClickableQLabel::setTextColour(QPalette::ColorRole role) {
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, colours.color(role));
    setPalette(colours);
}

void ClickableQLabel::mousePressEvent(QMouseEvent* /*event*/) {
    emit clicked();
}

void ClickableQLabel::enterEvent(QEvent* /*event*/) {
    setCursor(Qt::PointingHandCursor);
    setTextColour(QPalette::HighlightedText);
}

void ClickableQLabel::leaveEvent(QEvent* /*event*/) {
    setCursor(Qt::PointingHandCursor);
    setTextColour(QPalette::Highlight);
}

CustomView::CustomView(QWidget* parent) : QGraphicsView(parent) {}

void CustomView::wheelEvent(QWheelEvent* event) {
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    const double factor = event->angleDelta().y() > 0 ? 1.15 : 1.0 / 1.15;
    scale(factor, factor);
    // The wheel zooms only; it never scrolls.
}

void CustomView::mousePressEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        // Must precede the base handler, which starts a hand drag only if this mode is already
        // set.
        setDragMode(QGraphicsView::ScrollHandDrag);
    }
    QGraphicsView::mousePressEvent(event);
}

void CustomView::mouseMoveEvent(QMouseEvent* event) {
    QGraphicsView::mouseMoveEvent(event);
    if (event->buttons() & Qt::LeftButton) {
        // Repaint the area under the view, so that dragging leaves no traces.
        if (scene()) {
            scene()->update(mapToScene(rect()).boundingRect());
        }
    }
}

void CustomView::mouseReleaseEvent(QMouseEvent* event) {
    // Tests the mode because buttons() no longer holds the button just released.
    if (dragMode() == QGraphicsView::ScrollHandDrag) {
        setDragMode(QGraphicsView::NoDrag);
    }
    QGraphicsView::mouseReleaseEvent(event);
}

void CustomComboBox::mousePressEvent(QMouseEvent* event) {
    // With no current item this stores the null uuid.
    uuid_ = currentData(Qt::UserRole).toUuid();
    QComboBox::mousePressEvent(event);
}

// The style sheet is read once, here; one set later does not change the colour.
DrawFirstColumnWithoutBorderDelegate::DrawFirstColumnWithoutBorderDelegate(QObject* parent)
    : QItemDelegate(parent), borderColour_(borderColourOf(qApp ? qApp->styleSheet() : QString())) {}

QColor DrawFirstColumnWithoutBorderDelegate::borderColourOf(const QString& styleSheet) {
    QColor colour;
    const QStringList lines = styleSheet.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        if (!lines[i].contains("QTableWidget::item")) {
            continue;
        }
        for (int j = i + 1; j < lines.size() && !lines[j].contains('}'); ++j) {
            if (!lines[j].contains("border")) {
                continue;
            }
            const int hash = lines[j].indexOf('#');
            if (hash < 0) {
                continue;
            }
            const int semicolon = lines[j].indexOf(';', hash);
            // In "border: 1px solid #336699;" hash is 18 and semicolon 25, so mid(18, 7) gives
            // "#336699". Without a semicolon, -1 takes the rest of the line.
            colour = QColor(lines[j].mid(hash, semicolon < 0 ? -1 : semicolon - hash));
        }
    }
    return colour;
}

void DrawFirstColumnWithoutBorderDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                                 const QModelIndex& index) const {
    QItemDelegate::paint(painter, option, index);
    // The painter is shared with the cells drawn next, so its pen is put back afterwards.
    painter->save();
    painter->setPen(QPen(borderColour_, 1));
    painter->drawLine(option.rect.topLeft(), option.rect.topRight());
    painter->restore();
}
