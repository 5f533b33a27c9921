// The scrolling label: a text that fits stays still at the left, a long one scrolls after a pause and
// stops when the widget is wide again; no text at all is painted without a division by zero.

#include "widgets/ScrollLabel.h"

#include "support/Screenshot.h"

#include <QFontMetrics>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

const char* const longText = "/home/user/projects/aluminium-cylinder-with-insert/cylinder-insert.quil";

struct Shown {
    QWidget window;
    ScrollLabel* label;

    explicit Shown(int width) {
        window.setStyleSheet("background: rgb(40, 44, 52); color: rgb(230, 230, 230);");
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        label = new ScrollLabel(&window);
        label->setFontSize(10);
        layout->addWidget(label);
        window.resize(width, 30);
        window.show();
    }
};

TEST(ScrollLabel, AShortTextStaysStillAtTheLeft) {
    Shown shown(400);
    QSignalSpy changes(shown.label, &ScrollLabel::labelTextChanged);
    shown.label->setText("cylinder.quil");
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(shown.label->text(), "cylinder.quil");
    EXPECT_FALSE(shown.label->isTooLong());
    EXPECT_FALSE(shown.label->isTimerRunning());
    EXPECT_EQ(shown.label->offset(), -32);
    const QImage shot = saveScreenshot(&shown.window, "short");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    EXPECT_TRUE(childDiffersFromBackground(shot, &shown.window, shown.label));
    // Drawn once, at the left: the right half is background.
    EXPECT_FALSE(
        regionDiffersFrom(shot, QRect(shot.width() / 2, 0, shot.width() / 2, shot.height()), QColor(40, 44, 52)));
}

TEST(ScrollLabel, ALongTextScrollsAfterAPauseAndStopsWhenItFitsAgain) {
    Shown shown(150);
    shown.label->setText(longText);
    EXPECT_TRUE(shown.label->isTooLong());
    EXPECT_TRUE(shown.label->isTimerRunning());
    EXPECT_EQ(shown.label->offset(), -32) << "the pause of the last fitting state";
    QTest::qWait(300);
    EXPECT_LT(shown.label->offset(), 0) << "still pausing after 300 ms";
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.label->offset() > 5; }, 30000));
    const QImage shot = saveScreenshot(&shown.window, "scrolling");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    EXPECT_TRUE(childDiffersFromBackground(shot, &shown.window, shown.label));

    shown.window.resize(1200, 30);
    QTest::qWait(10);
    EXPECT_FALSE(shown.label->isTooLong());
    EXPECT_FALSE(shown.label->isTimerRunning());
    EXPECT_EQ(shown.label->offset(), -32);
}

TEST(ScrollLabel, RepeatsTheTextAfterTheSeparator) {
    // A text a little wider than the widget: once it has moved, its end, the separator and the start of the
    // next repetition are all in view.
    QFont font;
    font.setPointSize(10);
    const int textWidth = QFontMetrics(font).horizontalAdvance("cylinder-insert.quil");
    Shown shown(textWidth - 10);
    shown.label->setText("cylinder-insert.quil");
    ASSERT_TRUE(shown.label->isTooLong());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.label->offset() > 45; }, 30000));
    const QImage shot = saveScreenshot(&shown.window, "repetition");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    // The separator's blanks leave a gap of background columns between the two repetitions.
    const int textEnd = textWidth - shown.label->offset();
    int gap = 0;
    for (int x = std::max(0, textEnd); x < shot.width(); ++x) {
        bool background = true;
        for (int y = 0; y < shot.height(); ++y) {
            background = background && qGray(shot.pixel(x, y)) < 80;
        }
        gap += background ? 1 : 0;
    }
    EXPECT_GT(gap, 5);
    EXPECT_TRUE(regionDiffersFrom(shot, QRect(shot.width() - 20, 0, 15, shot.height()), QColor(40, 44, 52)))
        << "the next repetition is drawn";
}

TEST(ScrollLabel, WithScrollingOffALongTextStaysStill) {
    Shown shown(150);
    shown.label->setScrolling(false);
    shown.label->setText(longText);
    EXPECT_TRUE(shown.label->isTooLong());
    EXPECT_FALSE(shown.label->isTimerRunning());
    const int offset = shown.label->offset();
    QTest::qWait(100);
    EXPECT_EQ(shown.label->offset(), offset);
    // The right edge fades out: its last column is darker than the text's middle.
    const QImage shot = saveScreenshot(&shown.window, "still");
    auto brightest = [&](int x) {
        int best = 0;
        for (int y = 0; y < shot.height(); ++y) {
            best = std::max(best, qGray(shot.pixel(x, y)));
        }
        return best;
    };
    int middle = 0;
    for (int x = 40; x < 100; ++x) {
        middle = std::max(middle, brightest(x));
    }
    EXPECT_LT(brightest(shot.width() - 1), middle - 60);
}

TEST(ScrollLabel, NoTextAndNoSeparatorPaintsWithoutScrolling) {
    Shown shown(150);
    shown.label->setSeparator("");
    shown.label->setText("");
    EXPECT_FALSE(shown.label->isTimerRunning());
    shown.label->resize(0, 0); // an empty geometry is not recomputed
    shown.label->resize(100, 20);
    const QImage picture = shown.label->grab().toImage(); // paints: no period of zero width
    EXPECT_FALSE(picture.isNull());
    EXPECT_EQ(shown.label->offset(), -32);
}

TEST(ScrollLabel, FontSizeSetsTheMinimumSize) {
    ScrollLabel label;
    label.setFontSize(20);
    label.setBold(true);
    const QSize hint = label.minimumSizeHint();
    EXPECT_EQ(label.minimumHeight(), hint.height());
    EXPECT_EQ(label.minimumWidth(), hint.width());
    ScrollLabel small;
    small.setFontSize(6);
    EXPECT_LT(small.minimumSizeHint().height(), hint.height());
    EXPECT_EQ(label.separator(), "  -  ");
}

} // namespace
