// The application's wheel rule for the toolkit's value widgets: a choice list, a slider or a plain spin box
// in a scrolled panel takes the wheel only with the focus; scroll bars keep it.

#include "widgets/WheelNeedsFocus.h"

#include "ScrolledPanel.h"
#include "support/Wheel.h"

#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// One widget kind to test. It holds a factory, not a widget, because gtest builds the parameters
// before a test body runs; value reads the number the wheel could change.
struct ValueWidgetCase {
    const char* name;
    std::function<QWidget*()> make;
    std::function<int(QWidget*)> value;
};

// gtest finds this overload by the argument's type and prints the name in place of the object's
// bytes.
void PrintTo(const ValueWidgetCase& c, std::ostream* os) {
    *os << c.name;
}

class WheelNeedsFocusOf : public ::testing::TestWithParam<ValueWidgetCase> {
protected:
    // Installed on the application, the filter sees events of any widget in the GUI thread. Qt
    // drops a destroyed filter object by itself, so there is no TearDown.
    void SetUp() override { qApp->installEventFilter(&rule); }

    WheelNeedsFocus rule;
};

TEST_P(WheelNeedsFocusOf, AValueWidgetInAScrolledPanel) {
    QWidget* widget = GetParam().make();
    ScrolledPanel panel(widget);
    ASSERT_TRUE(panel.show());
    // The reference for both turns: the first must leave it, the second must change it.
    const int before = GetParam().value(widget);

    turnWheelOver(&panel.area, widget);
    EXPECT_EQ(GetParam().value(widget), before);
    EXPECT_FALSE(widget->hasFocus()) << "no focus from the wheel";
    EXPECT_GT(panel.scrolled(), 0) << "the panel scrolled instead";

    // Back to the top, so that a 0 from scrolled() after the second turn shows that the panel
    // stayed still.
    panel.area.verticalScrollBar()->setValue(0);
    widget->setFocus(Qt::MouseFocusReason);
    turnWheelOver(&panel.area, widget);
    EXPECT_NE(GetParam().value(widget), before) << "with the focus the wheel changes the value";
    EXPECT_EQ(panel.scrolled(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Widgets, WheelNeedsFocusOf,
    ::testing::Values(ValueWidgetCase{"choice list",
                                      [] {
                                          auto* box = new QComboBox;
                                          box->addItems({"one", "two", "three"});
                                          // The middle of three entries: a step either way (to 0
                                          // or 2) changes the index, whereas at an end one
                                          // direction would change nothing.
                                          box->setCurrentIndex(1);
                                          return box;
                                      },
                                      [](QWidget* w) { return static_cast<QComboBox*>(w)->currentIndex(); }},
                      ValueWidgetCase{"slider",
                                      [] {
                                          auto* slider = new QSlider(Qt::Horizontal);
                                          slider->setRange(0, 100);
                                          // Away from both ends of the range, so a turn in either
                                          // direction can show.
                                          slider->setValue(50);
                                          return slider;
                                      },
                                      [](QWidget* w) { return static_cast<QSlider*>(w)->value(); }},
                      ValueWidgetCase{"spin box",
                                      [] {
                                          auto* box = new QSpinBox;
                                          box->setRange(0, 100);
                                          // As with the slider, 50 leaves room both ways; at 0 a
                                          // downward step would go unseen.
                                          box->setValue(50);
                                          return box;
                                      },
                                      [](QWidget* w) { return static_cast<QSpinBox*>(w)->value(); }}));

// The panel's own scroll bar is no value to protect: the wheel over it scrolls without a click.
TEST(WheelNeedsFocus, ScrollBarsKeepTheWheel) {
    WheelNeedsFocus rule;
    qApp->installEventFilter(&rule);
    QScrollArea area;
    auto* panel = new QWidget;
    // Far higher than the 200 pixels of the area, which gives the vertical scroll bar a range to
    // move in.
    panel->setMinimumHeight(2000);
    area.setWidget(panel);
    area.resize(240, 200);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    turnWheelOver(&area, area.verticalScrollBar());
    EXPECT_GT(area.verticalScrollBar()->value(), 0);
}

} // namespace
