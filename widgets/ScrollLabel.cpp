/*
 * Draws one line of text and moves it by a timer when it is too wide. Changes of text, separator,
 * font or size go through recompute, which decides whether the text fits and stops or starts the
 * timer. Each tick advances offset_, and paintEvent turns it into the position of the repeated
 * copies.
 */
#include "widgets/ScrollLabel.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QResizeEvent>

namespace {
// Ticks of the pause before a text that became too long starts to move.
constexpr int pauseTicks = 32;
// Width of the faded edges in pixels.
constexpr double fadeWidth = 16;
} // namespace

ScrollLabel::ScrollLabel(QWidget* parent) : QWidget(parent) {
    // Also runs recompute, which puts offset_ at the start of the pause while the text is still
    // empty.
    setSeparator("  -  ");
    connect(&timer_, &QTimer::timeout, this, &ScrollLabel::timer_timeout);
    timer_.setInterval(30);
}

QFont ScrollLabel::labelFont() const {
    QFont font;
    font.setPointSize(fontSize_);
    font.setWeight(bold_ ? 75 : 50);
    return font;
}

QSize ScrollLabel::minimumSizeHint() const {
    const QFontMetrics metrics(labelFont());
    return QSize(4 * metrics.averageCharWidth(), metrics.height() + 4);
}

void ScrollLabel::setText(QString text) {
    text_ = text;
    recompute();
    update();
    emit labelTextChanged(text_);
}

void ScrollLabel::setSeparator(QString separator) {
    separator_ = separator;
    recompute();
    update();
}

void ScrollLabel::setFontSize(int s) {
    fontSize_ = s;
    updateMinimumSize();
}

void ScrollLabel::setBold(bool b) {
    bold_ = b;
    updateMinimumSize();
}

void ScrollLabel::updateMinimumSize() {
    const QSize size = minimumSizeHint();
    setMinimumHeight(size.height());
    setMinimumWidth(size.width());
    recompute();
    update();
}

// A text that fits resets offset_ to -32, so the next one that is too long first stands still for
// 32 ticks of 30 ms, about a second. Going from one too long text to another keeps the offset,
// without a new pause.
void ScrollLabel::recompute() {
    timer_.stop();
    tooLong_ = QFontMetrics(labelFont()).horizontalAdvance(text_) > width() - leftMargin_;
    if (!tooLong_) {
        offset_ = -pauseTicks;
    } else if (scrolling_) {
        timer_.start();
    }
}

void ScrollLabel::timer_timeout() {
    if (scrolling_) {
        ++offset_;
    }
    update();
}

void ScrollLabel::resizeEvent(QResizeEvent* event) {
    // At zero width any visible text would count as too long and start the timer.
    if (!event->size().isEmpty()) {
        recompute();
    }
}

void ScrollLabel::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setFont(labelFont());
    const QColor colour = palette().color(QPalette::WindowText);
    QPen pen(colour);
    if (tooLong_) {
        QColor transparent = colour;
        transparent.setAlpha(0);
        const double w = fadeWidth / width();
        QLinearGradient fade(0, 0, width(), height());
        if (offset_ < 0) {
            fade.setColorAt(0, colour); // still, during the pause
        } else {
            fade.setColorAt(0, transparent);
            fade.setColorAt(w, colour);
        }
        fade.setColorAt(1 - w, colour);
        fade.setColorAt(1, transparent);
        pen.setBrush(QBrush(fade));
    }
    painter.setPen(pen);

    const QFontMetrics metrics(labelFont());
    const int textWidth = metrics.horizontalAdvance(text_);
    const int separatorWidth = metrics.horizontalAdvance(separator_);
    // An empty text with an empty separator has no period to scroll by.
    if (textWidth + separatorWidth > 0) {
        // The remainder keeps its sign, so the pause stays negative. With a text of 180 pixels and
        // a separator of 20, offset 200 wraps to 0 and the movement goes on without a pause.
        offset_ %= textWidth + separatorWidth;
    }
    int x = offset_ > 0 ? leftMargin_ - offset_ : leftMargin_;
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip;
    // Copies are drawn until the next would start past the right edge: with width 100, a period of
    // 200 and offset 150, the text goes to -150 and 50, with the separator between them at 30.
    while (true) {
        painter.drawText(QRect(QPoint(x, 0), size()), flags, text_);
        if (!tooLong_ || textWidth + separatorWidth <= 0) {
            break;
        }
        painter.drawText(QRect(QPoint(x + textWidth, 0), size()), flags, separator_);
        x += textWidth + separatorWidth;
        if (x > width() - 1) {
            break;
        }
    }
}
