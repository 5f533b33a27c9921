#pragma once

#include "widgets/viewer/HistogramGraphicsView.h"

#include <QGraphicsPolygonItem>
#include <QGraphicsTextItem>
#include <QRect>

#include <cstdlib>

// Whether a histogram view shows a whole drawing: its outline spans the view (fitInView leaves a margin of two
// pixels) and its axis labels stand apart, from left to right.
inline bool histogramDrawnWhole(const HistogramGraphicsView& view) {
    if (view.outlineItem() == nullptr) {
        return false;
    }
    const QRect span = view.mapFromScene(view.outlineItem()->polygon()).boundingRect();
    if (std::abs(span.left()) > 4 || std::abs(span.right() - view.viewport()->width()) > 4) {
        return false;
    }
    int right = -1;
    for (const QGraphicsItem* item : view.axisItemList()) {
        if (const auto* label = dynamic_cast<const QGraphicsTextItem*>(item)) {
            const int left = view.mapFromScene(label->pos()).x();
            if (left < right) {
                return false;
            }
            right = left + static_cast<int>(label->boundingRect().width()) - 1;
        }
    }
    return right >= 0;
}
