// The strip above the 3-D view: camera buttons, settings button, stage angle entry and slider.

#include "widgets/viewer3d/Viewer3dHeaderWidget.h"

#include "widgets/SpinBox.h"
#include "widgets/WorldAccessor.h"

#include "support/Screenshot.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Works the strip's slider, angle entry and buttons and checks what they send out. Every test
// builds its own Header, which finds the controls by object name and spies on the angle signal of
// the WorldAccessor singleton, not on the widget. Members initialise in declaration order, so the
// widget must stay first: the two findChild calls read it. Angles set by a control travel through
// the singleton to the spy; setStageAngle goes the other way, into the controls, and must stay
// silent.
struct Header {
    Viewer3dHeaderWidget widget;
    QSlider* slider = widget.findChild<QSlider*>("previewAngleSlider");
    SpinBox* entry = widget.findChild<SpinBox*>("previewAngleSpinBox");
    QSignalSpy angles{WorldAccessor::instance(), &WorldAccessor::onPreviewAngleChanged};
};

} // namespace

TEST(Viewer3dHeader, SliderPositionsBecomeAnglesOverTheRange) {
    Header header;
    ASSERT_NE(header.slider, nullptr);
    EXPECT_EQ(header.slider->minimum(), 0);
    EXPECT_EQ(header.slider->maximum(), 100000);
    // Before any setStageAngle call the range is 0..360, so 25000 / 100000 × 360 = 90 degrees.
    header.slider->setValue(25000);
    ASSERT_EQ(header.angles.count(), 1);
    EXPECT_DOUBLE_EQ(header.angles.at(0).at(0).toDouble(), 90.0);

    // One arrow-key step is 10000 positions, 36 degrees on 0..360; the entry does not follow by itself.
    header.widget.show();
    header.slider->setFocus();
    QTest::keyClick(header.slider, Qt::Key_Right);
    EXPECT_EQ(header.slider->value(), 35000);
    ASSERT_EQ(header.angles.count(), 2);
    EXPECT_DOUBLE_EQ(header.angles.at(1).at(0).toDouble(), 126.0);

    // Another range: 25000 of 100000 is a quarter of the way from min.
    header.widget.setStageAngle(-10.0f, -20.0f, 20.0f);
    // Emptied so that the count and index 0 below refer to this move alone.
    header.angles.clear();
    // -20 + 0.75 × 40 = 10. The position must differ from the 25000 that -10 degrees stands for,
    // since a slider reports only changes of value.
    header.slider->setValue(75000);
    ASSERT_EQ(header.angles.count(), 1);
    EXPECT_DOUBLE_EQ(header.angles.at(0).at(0).toDouble(), 10.0);
}

TEST(Viewer3dHeader, SetStageAngleShowsBothControlsWithoutEmitting) {
    Header header;
    header.widget.setStageAngle(359.99f, 0.0f, 360.0f);
    // 359.99 / 360 × 100000 is 99997.2, and the slider holds whole positions only.
    EXPECT_EQ(header.slider->value(), 99997);
    EXPECT_EQ(header.slider->toolTip(), "Sample stage angle = 359.99 degrees");
    EXPECT_NEAR(header.entry->value(), 359.99, 0.01);
    EXPECT_EQ(header.angles.count(), 0);

    // An angle typed into the entry goes out once.
    header.entry->setValue(45.0);
    ASSERT_EQ(header.angles.count(), 1);
    EXPECT_DOUBLE_EQ(header.angles.at(0).at(0).toDouble(), 45.0);
    EXPECT_EQ(header.slider->value(), 99997); // follows only through setStageAngle
}

TEST(Viewer3dHeader, ButtonsEmitTheirViewsAndTheSettingsRequest) {
    Header header;
    QSignalSpy views(&header.widget, &Viewer3dHeaderWidget::onSetPredefinedView);
    QSignalSpy settings(&header.widget, &Viewer3dHeaderWidget::onViewer3dSettings);
    const std::pair<const char*, PredefinedView> buttons[] = {{"xyzIsoButton", PredefinedView::Isometric},
                                                              {"xyButton", PredefinedView::XY},
                                                              {"xzButton", PredefinedView::XZ},
                                                              {"yzButton", PredefinedView::YZ}};
    for (const auto& [name, view] : buttons) {
        auto* button = header.widget.findChild<QPushButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_FALSE(button->icon().isNull()) << name;
        button->click();
        // takeFirst below empties the spy again, so the count is 1 for each button in turn and a
        // double emission fails under that button's name.
        ASSERT_EQ(views.count(), 1) << name;
        EXPECT_EQ(views.takeFirst().at(0).value<PredefinedView>(), view) << name;
    }
    header.widget.findChild<QPushButton*>("settingsButton")->click();
    EXPECT_EQ(settings.count(), 1);
    EXPECT_EQ(header.angles.count(), 0);

    header.widget.setStageAngle(30.0f, 0.0f, 360.0f);
    header.widget.resize(700, 48);
    header.widget.show();
    // The picture is taken only once the window is on screen, so that its controls have been laid
    // out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&header.widget));
    const QImage shot = saveScreenshot(&header.widget, "strip");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    for (const char* name : {"xyzIsoButton", "xyButton", "xzButton", "yzButton", "settingsButton"}) {
        EXPECT_TRUE(childDiffersFromBackground(shot, &header.widget, header.widget.findChild<QWidget*>(name))) << name;
    }
    EXPECT_TRUE(childDiffersFromBackground(shot, &header.widget, header.slider));
}
