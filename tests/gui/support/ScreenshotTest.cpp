/*
 * Checks the screenshot helpers against a small window with known content. Each test grabs the
 * window into an image, then checks the saved file or asks whether the image, or one child's area
 * in it, shows more than a single colour. The negative cases include a null image, a foreign
 * widget and a rectangle outside the picture.
 */
#include "support/Screenshot.h"

#include <QFileInfo>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A window of one plain colour holding a label with text and an empty, transparent child.
struct Form {
    QWidget window;
    QLabel* label;
    QWidget* empty;

    Form() {
        window.setStyleSheet("background: rgb(40, 44, 52); color: rgb(230, 230, 230);");
        auto* layout = new QVBoxLayout(&window);
        label = new QLabel("Source-object distance", &window);
        empty = new QWidget(&window);
        // An empty widget has no size hint of its own, so the minimum height keeps an area for the
        // comparison.
        empty->setMinimumHeight(30);
        layout->addWidget(label);
        layout->addWidget(empty);
        window.resize(240, 90);
        window.show();
    }
};

TEST(Screenshot, SavesAPngNamedAfterTheTest) {
    Form form;
    const QImage shot = saveScreenshot(&form.window, "form");
    // The picture is measured in device pixels: at a ratio of 2 the 240 x 90 window gives 480 x
    // 180.
    EXPECT_EQ(shot.size(), form.window.size() * form.window.devicePixelRatioF());
    const QFileInfo file(screenshotFolder() + "/Screenshot.SavesAPngNamedAfterTheTest-form.png");
    EXPECT_TRUE(file.exists());
    EXPECT_GT(file.size(), 0);
}

TEST(Screenshot, TellsAFlatPictureFromOneWithContent) {
    QImage flat(64, 32, QImage::Format_ARGB32);
    flat.fill(QColor(40, 44, 52));
    EXPECT_FALSE(isNotOneFlatColour(flat));
    EXPECT_FALSE(isNotOneFlatColour(QImage()));

    Form form;
    EXPECT_TRUE(isNotOneFlatColour(saveScreenshot(&form.window, "form")));
}

TEST(Screenshot, TellsAChildWithContentFromAnEmptyOne) {
    Form form;
    const QImage shot = saveScreenshot(&form.window, "form");
    EXPECT_TRUE(childDiffersFromBackground(shot, &form.window, form.label));
    EXPECT_FALSE(childDiffersFromBackground(shot, &form.window, form.empty));
    // Not a child of the window, so it has no area in the picture and must count as not different.
    QWidget stranger;
    EXPECT_FALSE(childDiffersFromBackground(shot, &form.window, &stranger));
    EXPECT_FALSE(regionDiffersFrom(shot, QRect(1000, 1000, 5, 5), Qt::black));
}

} // namespace
