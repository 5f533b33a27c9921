/*
 * Saves pictures as PNG files named after the running test, and judges whether a picture shows
 * anything by counting its pixels. A grabbed widget is converted to ARGB32 and handed to the same
 * function that writes pictures taken elsewhere. The checks take a reference colour, either the
 * most frequent one or one given by the caller, count the pixels that clearly differ from it and
 * compare that count with a threshold that grows with the area.
 */
#include "support/Screenshot.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

namespace {

// Two colours differ clearly when one channel (alpha included) differs by more than this.
constexpr int colourTolerance = 8;

// The limit itself still matches: in one channel 100 and 108 count as the same colour, 100 and 109
// as different.
bool differs(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) > colourTolerance || std::abs(qGreen(a) - qGreen(b)) > colourTolerance ||
           std::abs(qBlue(a) - qBlue(b)) > colourTolerance || std::abs(qAlpha(a) - qAlpha(b)) > colourTolerance;
}

// The most frequent colour of the picture's pixels inside `inside` and outside `outside` (empty: none).
bool mostFrequentColour(const QImage& picture, const QRect& inside, const QRect& outside, QRgb& colour) {
    // Exact values are counted here, without the tolerance, so two nearly equal shades are
    // separate entries.
    std::unordered_map<QRgb, long> counts;
    // QRect::bottom() and right() are the last row and column inside the rectangle, hence <= in
    // both loops.
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (!outside.contains(x, y)) {
                ++counts[picture.pixel(x, y)];
            }
        }
    }
    if (counts.empty()) {
        return false;
    }
    colour = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                 return a.second < b.second;
             })->first;
    return true;
}

// The region must lie within the picture, as each of its points is read; callers pass the
// picture's own rectangle or a clipped one.
long countDiffering(const QImage& picture, const QRect& region, QRgb colour) {
    long count = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            count += differs(picture.pixel(x, y), colour) ? 1 : 0;
        }
    }
    return count;
}

QString testFileStem() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!info) {
        return "outside-test";
    }
    // Parameterized tests have slashes in their names, which a path would take for folders:
    // "Sizes/Form" and "Draws/0" become "Sizes_Form.Draws_0".
    QString stem = QString("%1.%2").arg(info->test_suite_name(), info->name());
    return stem.replace('/', '_');
}

} // namespace

QString screenshotFolder() {
    const QString folder = QStringLiteral(QUILLON_TEST_OUTPUT_DIR "/screenshots");
    QDir().mkpath(folder);
    return folder;
}

QImage saveScreenshot(QWidget* widget, const QString& name) {
    const QImage picture = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    if (picture.isNull() || picture.width() == 0 || picture.height() == 0) {
        ADD_FAILURE() << "the widget '" << widget->objectName().toStdString() << "' grabbed as an empty picture";
        return picture;
    }
    return saveScreenshotPicture(picture, name);
}

QImage saveScreenshotPicture(const QImage& picture, const QString& name) {
    if (picture.isNull() || picture.width() == 0 || picture.height() == 0) {
        ADD_FAILURE() << "the screenshot '" << name.toStdString() << "' is an empty picture";
        return picture;
    }
    const QString file = screenshotFolder() + "/" + testFileStem() + "-" + name + ".png";
    // A failed write is reported but does not stop the function, so the caller can still check the
    // picture.
    if (!picture.save(file, "PNG")) {
        ADD_FAILURE() << "cannot write the screenshot " << file.toStdString();
    }
    return picture;
}

::testing::AssertionResult isNotOneFlatColour(const QImage& picture) {
    if (picture.isNull()) {
        return ::testing::AssertionFailure() << "the picture is null";
    }
    QRgb dominant = 0;
    // The empty QRect contains no point, so no pixel is left out of the count.
    mostFrequentColour(picture, picture.rect(), QRect(), dominant);
    const long total = static_cast<long>(picture.width()) * picture.height();
    const long others = countDiffering(picture, picture.rect(), dominant);
    // A picture of 100 × 50 has 5000 pixels and needs 5 that differ; one of 50 × 50 would need 2,
    // so the minimum of 4 applies.
    if (others >= std::max(4L, total / 1000)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "only " << others << " of " << total << " pixels differ from the colour "
                                         << QColor(dominant).name(QColor::HexArgb).toStdString();
}

::testing::AssertionResult regionDiffersFrom(const QImage& shot, const QRect& region, const QColor& background) {
    const QRect inside = region.intersected(shot.rect());
    if (inside.isEmpty()) {
        return ::testing::AssertionFailure() << "the region lies outside the screenshot";
    }
    // Only the part inside the screenshot counts, so a region that sticks out is judged by its
    // visible pixels.
    const long total = static_cast<long>(inside.width()) * inside.height();
    const long others = countDiffering(shot, inside, background.rgba());
    if (others >= std::max(4L, total / 100)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "only " << others << " of " << total
                                         << " pixels of the region differ from the background "
                                         << background.name(QColor::HexArgb).toStdString();
}

::testing::AssertionResult childDiffersFromBackground(const QImage& shot, const QWidget* shotWidget,
                                                      const QWidget* child) {
    if (!child) {
        return ::testing::AssertionFailure() << "no child widget";
    }
    // isAncestorOf() is false for the widget itself, so that case is tested separately; mapTo()
    // below needs one of the two to hold.
    if (child != shotWidget && !shotWidget->isAncestorOf(child)) {
        return ::testing::AssertionFailure() << "the child is not inside the screenshot's widget";
    }
    // grab() renders at the device pixel ratio; widget coordinates are scaled to the picture's pixels.
    const qreal scale = shot.width() / static_cast<qreal>(std::max(1, shotWidget->width()));
    const QRect local(child->mapTo(shotWidget, QPoint(0, 0)), child->size());
    // With a shot 200 pixels wide of a widget 100 wide, scale is 2: a child at (10, 5) of 40 × 20
    // becomes (20, 10) of 80 × 40.
    const QRect region(QPoint(qRound(local.left() * scale), qRound(local.top() * scale)),
                       QSize(qRound(local.width() * scale), qRound(local.height() * scale)));
    // Set beforehand because mostFrequentColour() leaves it unchanged when the region covers the
    // whole shot.
    QRgb background = shotWidget->palette().color(QPalette::Window).rgba();
    mostFrequentColour(shot, shot.rect(), region, background);
    return regionDiffersFrom(shot, region, QColor::fromRgba(background));
}
