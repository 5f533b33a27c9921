/*
 * Checks the images built into the program's Qt resources: that each path in a fixed list is
 * present, that svg, png and gif files load and paint a plausible share of their area, and that
 * the loader animation loops. Three of the tests walk the resource tree afresh through
 * bundlePaths, so a newly bundled image is checked without touching the list, while the list
 * catches one that went missing. paintedPixels supplies the measure behind the size thresholds.
 * The last test lays the icons out on one sheet and examines its screenshot.
 */
#include "support/Screenshot.h"

#include <QDirIterator>
#include <QGridLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include <set>

namespace {

// The resource paths the widgets name, all drawn for this program.
const char* const kitPaths[] = {
    ":/commonDark/add.svg",
    ":/commonDark/delete.svg",
    ":/commonDark/save.svg",
    ":/commonDark/load.svg",
    ":/commonDark/lock.svg",
    ":/commonDark/unlock.svg",
    ":/commonDark/user.svg",
    ":/commonDark/custom.svg",
    ":/commonDark/eye.svg",
    ":/commonDark/no_eye.svg",
    ":/commonDark/mesh.svg",
    ":/commonDark/sphere.svg",
    ":/commonDark/cylinder.svg",
    ":/commonDark/cube.svg",
    ":/commonDark/wedge.svg",
    ":/commonDark/settings.svg",
    ":/commonDark/camera.svg",
    ":/commonDark/lens.svg",
    ":/commonDark/scintillator.svg",
    ":/commonDark/sensor.svg",
    ":/commonDark/samples.svg",
    ":/commonDark/reconstruction.svg",
    ":/commonDark/histogram.svg",
    ":/commonDark/cumulativeHistogram.svg",
    ":/commonDark/axis_xyz.svg",
    ":/commonDark/axis_yx.svg",
    ":/commonDark/axis_zx.svg",
    ":/commonDark/axis_zy.svg",
    ":/commonDark/acquisition_chain.svg",
    ":/commonDark/XRay_source.svg",
    ":/commonDark/PSF.svg",
    ":/commonDark/MonteCarlo.svg",
    ":/commonDark/colorMap.png",
    ":/commonDark/loader.gif",
    ":/icons/sceneIllustration.svg",
};

// Every file of the bundle (Qt's own resources left out).
std::set<QString> bundlePaths() {
    // A sorted set gives the tests one stable order, whatever order the iterator visits the tree
    // in.
    std::set<QString> paths;
    QDirIterator it(":/", QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.startsWith(":/qt-project.org") && !path.startsWith(":/qpdf")) {
            paths.insert(path);
        }
    }
    return paths;
}

// Pixels that are not fully transparent.
long paintedPixels(const QImage& image) {
    long count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // pixel() converts from the image's own format, so the count works for ARGB and
            // palette images alike; an image without an alpha channel counts in full.
            count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
        }
    }
    return count;
}

TEST(Bundle, HoldsEveryPathTheWidgetsName) {
    const std::set<QString> paths = bundlePaths();
    for (const char* path : kitPaths) {
        // The match is exact, case included: "psf.svg" would not satisfy ":/commonDark/PSF.svg".
        EXPECT_EQ(paths.count(path), 1u) << path;
    }
}

TEST(Bundle, EveryPictureLoadsAndEverySvgDrawsSomething) {
    for (const QString& path : bundlePaths()) {
        SCOPED_TRACE(path.toStdString());
        if (path.endsWith(".svg")) {
            QSvgRenderer renderer(path);
            // A failed ASSERT leaves the whole test, so the files after this one in the order go
            // unchecked in that run.
            ASSERT_TRUE(renderer.isValid());
            QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
            // A new QImage holds uninitialised memory; without the fill, stray pixels would be
            // counted as drawn.
            image.fill(Qt::transparent);
            QPainter painter(&image);
            renderer.render(&painter);
            painter.end();
            // More than a dot, less than a filled square: a drawing.
            EXPECT_GT(paintedPixels(image), 64 * 64 / 50);
            EXPECT_LT(paintedPixels(image), 64 * 64);
            EXPECT_FALSE(QIcon(path).pixmap(32, 32).isNull());
        } else if (path.endsWith(".png") || path.endsWith(".gif")) {
            const QImage image(path);
            ASSERT_FALSE(image.isNull());
            // A tenth of the area: a 32 by 32 picture has 1024 pixels and must paint more than 102
            // of them.
            EXPECT_GT(paintedPixels(image), image.width() * image.height() / 10);
            EXPECT_FALSE(QIcon(path).isNull());
        }
    }
}

TEST(Bundle, TheLoaderIsAnAnimationThatLoops) {
    QMovie movie(":/commonDark/loader.gif");
    ASSERT_TRUE(movie.isValid());
    EXPECT_EQ(movie.frameCount(), 12);
    EXPECT_EQ(movie.loopCount(), -1); // forever
    QImage previous;
    for (int frame = 0; frame < movie.frameCount(); ++frame) {
        ASSERT_TRUE(movie.jumpToFrame(frame));
        // One format for all frames, so that the comparison below turns on the pixels and not on
        // how a frame is stored.
        const QImage image = movie.currentImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(image.size(), QSize(32, 32));
        EXPECT_EQ(qAlpha(image.pixel(16, 16)), 0) << "transparent centre";
        EXPECT_GT(paintedPixels(image), 100);
        // Frame 0 is compared with a null image and so differs anyway; the check bites from frame
        // 1 on.
        EXPECT_NE(image, previous) << "frame " << frame << " moves";
        previous = image;
    }
}

TEST(Bundle, ScreenshotOfEveryIconOnTheDarkBackground) {
    QWidget sheet;
    sheet.setStyleSheet("background: rgb(40, 44, 52);");
    auto* grid = new QGridLayout(&sheet);
    std::vector<QLabel*> labels;
    for (const QString& path : bundlePaths()) {
        if (!path.startsWith(":/commonDark/")) {
            continue;
        }
        auto* label = new QLabel(&sheet);
        label->setPixmap(QIcon(path).pixmap(48, 48));
        label->setToolTip(path);
        // The count before push_back is the icon's index, filled eight to a row: index 9 lands in
        // row 1, column 1.
        grid->addWidget(label, static_cast<int>(labels.size()) / 8, static_cast<int>(labels.size()) % 8);
        labels.push_back(label);
    }
    auto* scene = new QLabel(&sheet);
    scene->setPixmap(QIcon(":/icons/sceneIllustration.svg").pixmap(520, 200));
    // rowCount() is the first row below the icons, and the picture spans all eight columns.
    grid->addWidget(scene, grid->rowCount(), 0, 1, 8);
    sheet.show();
    const QImage shot = saveScreenshot(&sheet, "icons");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    for (QLabel* label : labels) {
        EXPECT_TRUE(childDiffersFromBackground(shot, &sheet, label)) << label->toolTip().toStdString();
    }
    EXPECT_TRUE(childDiffersFromBackground(shot, &sheet, scene));
}

} // namespace
