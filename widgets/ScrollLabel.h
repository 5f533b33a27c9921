#pragma once

#include <QFont>
#include <QTimer>
#include <QWidget>

// A one-line label that scrolls its text like a ticker when it is wider than the widget: after a pause of
// 32 ticks it moves one pixel every 30 ms, repeating the text with a separator, faded at the edges (the
// left edge only while the text moves). A text that fits is drawn once at the left, still.
class ScrollLabel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(QString separator READ separator WRITE setSeparator)

public:
    explicit ScrollLabel(QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    // For tests: the scroll position in pixels, whether the text is wider than the widget, the timer.
    int offset() const { return offset_; }
    bool isTooLong() const { return tooLong_; }
    bool isTimerRunning() const { return timer_.isActive(); }

public slots:
    QString text() const { return text_; }
    void setText(QString text);
    QString separator() const { return separator_; }
    void setSeparator(QString separator);
    void setFontSize(int s);
    void setBold(bool b);
    // Stops or resumes the movement only; a running timer keeps running.
    void setScrolling(bool scrolling) { scrolling_ = scrolling; }

signals:
    void labelTextChanged(QString text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    virtual void timer_timeout();

private:
    // The application's default font at fontSize points, bold or normal (never the widget's own font).
    QFont labelFont() const;
    void updateMinimumSize();
    // Whether the text is too wide; restarts the pause or the scrolling.
    void recompute();

    QString text_;
    QString separator_;
    int leftMargin_ = 0;
    bool tooLong_ = false;
    bool scrolling_ = true;
    int offset_ = 0;
    QTimer timer_;
    int fontSize_ = 8;
    bool bold_ = false;
};
