// The image viewer: physical axes and their unit, square pixels, zoom and pan within the image, the pixel
// read-out under the mouse, the colour scale's wheel, drag and reset, the colour map kept per viewer name,
// images of every pixel type (or a message), the histogram in its thread, and what the user sees.

#include "widgets/viewer/ImageViewer.h"

#include "ViewerTestSupport.h"
#include "widgets/viewer/HistogramMath.h"
#include "image/MemoryImageUtils.h"
#include "support/Screenshot.h"

#include <QDir>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numeric>

namespace {

using HistogramPair = std::pair<std::vector<float>, std::vector<long long>>;

// Makes a single-slice float image and fills it row by row, pixel (x, y) at index y * W + x. The
// pixel size is in metres and the same on both axes; the tests pass -1 for an image without one.
MemoryImagePtr floatImage(std::size_t W, std::size_t H, double pixelSize, const std::function<float(int, int)>& value) {
    MemoryImagePtr image = createMemoryImage(FLOAT32, W, H, 1);
    image->pixelSizeX = pixelSize;
    image->pixelSizeY = pixelSize;
    auto* pixels = reinterpret_cast<float*>(image->data);
    for (std::size_t y = 0; y < H; ++y) {
        for (std::size_t x = 0; x < W; ++x) {
            pixels[y * W + x] = value(static_cast<int>(x), static_cast<int>(y));
        }
    }
    return image;
}

// The radiograph-like test image: a ramp along x and y with a bright disc.
float gradientWithDisc(int x, int y) {
    // The disc has a radius of 120 pixels around (600, 250). A small image, such as 64 by 32, lies
    // wholly outside it and holds the plain ramp x + 1000 * y, which lets the read-out test work
    // out a pixel's value from its position.
    const double r = std::hypot(x - 600.0, y - 250.0);
    return static_cast<float>(x + 1000 * y) + (r < 120.0 ? 3e5f : 0.0f);
}

// Gives each test its own viewer, shown and exposed, so that positions converted through the axes
// match real widget pixels. Tests pass positions in metres and at() turns them into widget pixels.
class Viewer : public ::testing::Test {
protected:
    void SetUp() override {
        viewer.resize(800, 500);
        viewer.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    }

    QCustomPlot* plot() { return viewer.plotWidget(); }
    // The widget position of a point given in metres (or pixel units without pixel size).
    QPoint at(double x, double y) {
        // The axes count in their displayed unit, so metres are divided by the unit scale first:
        // 0.002 m on a millimetre axis, scale 1e-3, is coordinate 2. The result depends on the
        // current zoom and unit, so a position must be computed again after either changes.
        return QPoint(qRound(plot()->xAxis->coordToPixel(x / viewer.xUnitScale())),
                      qRound(plot()->yAxis->coordToPixel(y / viewer.yUnitScale())));
    }
    // The axes are centred on zero, so the origin is the middle of the image.
    QPoint imageCentre() { return at(0.0, 0.0); }
    // The rectangle is asked for on each call, since the layout may move it.
    QPoint colourScaleCentre() { return viewer.colorScaleItem()->rect().center(); }
    // Waits for the histograms in flight to arrive, then a moment more for any late one.
    static void settle(QSignalSpy& spy, int wanted) {
        // Histograms arrive through the event loop, so the wait has to process events. It accepts
        // more than the wanted number; the extra pause lets a surplus signal arrive, so that a
        // test comparing the exact count afterwards can catch it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return spy.count() >= wanted; }, 30000)) << spy.count();
        QTest::qWait(100);
    }

    ImageViewer viewer;
};

TEST_F(Viewer, ShowsTheImageExtentInMillimetresAndFollowsTheZoomDownToMicrometres) {
    viewer.setImage(floatImage(1024, 512, 1e-5, gradientWithDisc), true, true);
    EXPECT_EQ(plot()->xAxis->label().toStdString(), "X (mm)");
    EXPECT_EQ(plot()->yAxis->label().toStdString(), "Y (mm)");
    // The range runs from the first pixel's centre to the last one's, not to their outer edges:
    // (1024 - 1) / 2 = 511.5 pixels of 0.01 mm give 5.115 mm. Outer edges would give 5.12.
    EXPECT_NEAR(plot()->xAxis->range().lower, -5.115, 1e-9);
    EXPECT_NEAR(plot()->xAxis->range().upper, 5.115, 1e-9);
    // yRangeBounds is in metres while the axis range is in the displayed unit: 255.5 * 1e-5 =
    // 2.555e-3.
    EXPECT_NEAR(viewer.yRangeBounds().upper, 2.555e-3, 1e-12);

    // Square pixels: as many screen pixels per metre across as up.
    const QCPAxisRect* rect = plot()->axisRect();
    // Both figures are converted to metres first, because the two axes need not be showing the
    // same unit.
    const double perMetreX = rect->width() / (plot()->xAxis->range().size() * viewer.xUnitScale());
    const double perMetreY = rect->height() / (plot()->yAxis->range().size() * viewer.yUnitScale());
    EXPECT_NEAR(perMetreX / perMetreY, 1.0, 0.01);

    int notches = 0;
    // The limit of 100 notches ends the loop if the unit does not change, so the test fails
    // instead of hanging.
    while (plot()->xAxis->label() == "X (mm)" && notches < 100) {
        sendWheel(plot(), imageCentre(), 120);
        ++notches;
    }
    EXPECT_EQ(plot()->xAxis->label().toStdString(), "X (µm)");
    const QCPRange shown = plot()->xAxis->range();
    // The unit should change at the first notch that brings the farthest shown coordinate under 1
    // mm. The view before that notch was still in millimetres, so the new one must lie just below:
    // between 0.94 and 1 mm. A change that came a few notches late would fall under the lower
    // limit.
    EXPECT_LT(std::max(std::abs(shown.lower), std::abs(shown.upper)) * viewer.xUnitScale(), 1e-3);
    EXPECT_GT(std::max(std::abs(shown.lower), std::abs(shown.upper)) * viewer.xUnitScale(), 1e-3 * 0.94);

    // A double click brings the whole image back in its first unit.
    sendMouse(plot(), QEvent::MouseButtonDblClick, imageCentre());
    EXPECT_EQ(plot()->xAxis->label().toStdString(), "X (mm)");
    EXPECT_NEAR(plot()->xAxis->range().upper, 5.115, 1e-9);
}

TEST_F(Viewer, NeverShowsMoreThanTheImageWhenZoomedOutOrPanned) {
    viewer.setImage(floatImage(1024, 512, 1e-5, gradientWithDisc), true, true);
    // Compares the shown range with the image's bounds, both in metres. The 1e-12 allows for
    // rounding in the unit conversion; step names the moment in a failure message.
    const auto inside = [&](const char* step) {
        const double x0 = plot()->xAxis->range().lower * viewer.xUnitScale();
        const double x1 = plot()->xAxis->range().upper * viewer.xUnitScale();
        const double y0 = plot()->yAxis->range().lower * viewer.yUnitScale();
        const double y1 = plot()->yAxis->range().upper * viewer.yUnitScale();
        EXPECT_GE(x0, viewer.xRangeBounds().lower - 1e-12) << step;
        EXPECT_LE(x1, viewer.xRangeBounds().upper + 1e-12) << step;
        EXPECT_GE(y0, viewer.yRangeBounds().lower - 1e-12) << step;
        EXPECT_LE(y1, viewer.yRangeBounds().upper + 1e-12) << step;
    };
    for (int i = 0; i < 10; ++i) {
        // The whole image is already shown, so these notches try to go past it and must be held at
        // the bounds.
        sendWheel(plot(), imageCentre(), -120);
    }
    inside("zoomed out");
    // Zooming in first leaves room to pan; with the whole image in view a drag would have nowhere
    // to go.
    for (int i = 0; i < 20; ++i) {
        sendWheel(plot(), imageCentre(), 120);
    }
    const double width = plot()->xAxis->range().size();
    const QPoint middle = plot()->axisRect()->rect().center();
    // 2000 pixels is far more than the 800 pixel wide widget, enough to run into the image's
    // edges.
    dragMouse(plot(), middle, middle + QPoint(2000, -2000), 20);
    inside("dragged far right and up");
    EXPECT_NEAR(plot()->xAxis->range().size(), width, 1e-9) << "a pan keeps the zoom";
    // The picture follows the mouse, so a drag to the right uncovers its left side and ends with
    // the lower bound at the image's edge. The view must stop there with its width kept, not
    // shrink against the edge.
    EXPECT_NEAR(plot()->xAxis->range().lower * viewer.xUnitScale(), viewer.xRangeBounds().lower, 1e-12);
    dragMouse(plot(), middle, middle + QPoint(-2000, 2000), 20);
    inside("dragged far left and down");
    EXPECT_NEAR(plot()->xAxis->range().upper * viewer.xUnitScale(), viewer.xRangeBounds().upper, 1e-12);
}

TEST_F(Viewer, WithoutPixelSizeShowsPixelCoordinatesCentredOnZero) {
    viewer.setImage(floatImage(1024, 512, -1.0, gradientWithDisc), true, true);
    // The blank after the letter remains when there is no unit to put in brackets.
    EXPECT_EQ(plot()->xAxis->label().toStdString(), "X ");
    EXPECT_EQ(plot()->yAxis->label().toStdString(), "Y ");
    // One unit is one pixel here: 1024 pixels have their centres from -511.5 to 511.5.
    EXPECT_EQ(viewer.xRangeBounds(), QCPRange(-511.5, 511.5));
    EXPECT_EQ(viewer.yRangeBounds(), QCPRange(-255.5, 255.5));
}

TEST_F(Viewer, ReadOutNamesThePixelUnderTheMouseWithItsValueAndPosition) {
    // Pairs a pixel size with the first argument the read-out must send for it: 2 when a position
    // in metres comes with the value, 1 when only the pixel and its value are known. Outside the
    // image that argument is 0.
    struct ReadOut {
        double pixelSize;
        int available;
    };
    // Few pixels, so that each spans several screen pixels.
    for (const ReadOut& c : {ReadOut{1e-5, 2}, ReadOut{-1.0, 1}}) {
        viewer.setImage(floatImage(64, 32, c.pixelSize, gradientWithDisc), true, true);
        // Without a pixel size neighbouring pixels are 1 apart on the axes.
        const double pitch = c.pixelSize > 0 ? c.pixelSize : 1.0;
        QSignalSpy spy(&viewer, &ImageViewer::pixelData);
        // The centre of pixel (30, 10), then 0.4 pixel off it: the same pixel.
        for (double offset : {0.0, 0.4}) {
            // The lower bound is the centre of column 0, so adding 30 pitches reaches the centre
            // of column 30: -31.5 + 30 = -1.5 pixels. An offset of 0.4 stays on the same pixel
            // because the borders lie half a pitch away; taking the bound for an outer edge would
            // name a neighbour.
            const double x = viewer.xRangeBounds().lower + (30 + offset) * pitch;
            const double y = viewer.yRangeBounds().lower + (10 - offset) * pitch;
            QTest::mouseMove(plot(), at(x, y));
            // The signal need not come from within the mouse move itself, so the test waits for
            // it.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !spy.isEmpty(); }, 10000));
            const QList<QVariant> args = spy.takeLast();
            EXPECT_EQ(args[0].toInt(), c.available);
            EXPECT_EQ(args[1].toInt(), 30) << offset;
            EXPECT_EQ(args[2].toInt(), 10) << offset;
            // 30 + 1000 * 10 = 10030, with the disc out of reach.
            EXPECT_EQ(args[3].toFloat(), 10030.0f);
            if (c.pixelSize > 0) {
                // Half a pixel of tolerance covers the rounding to whole screen pixels, and admits
                // either the mouse's own position or the pixel's centre.
                EXPECT_NEAR(args[4].toFloat(), x, pitch / 2);
                EXPECT_NEAR(args[5].toFloat(), y, pitch / 2);
            } else {
                EXPECT_EQ(args[4].toFloat(), 0.0f);
            }
            // Leaves the spy empty, so the next wait can only be ended by the next move.
            spy.clear();
        }
        // Outside the image (the margin left of the axis): all zeros.
        QTest::mouseMove(plot(), QPoint(2, 2));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !spy.isEmpty(); }, 10000));
        const QList<QVariant> args = spy.takeLast();
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(args[i].toDouble(), 0.0) << i;
        }
    }
}

TEST_F(Viewer, ColourScaleZoomsAboutTheValueUnderTheMouseShiftsWhenDraggedAndResetsOnDoubleClick) {
    // Each column holds its own index, so the values run from 0 to 63.
    viewer.setImage(floatImage(64, 32, 1e-4, [](int x, int) { return static_cast<float>(x); }), true, true);
    EXPECT_EQ(viewer.colorScaleItem()->dataRange(), QCPRange(0, 63));
    QSignalSpy spy(&viewer, &ImageViewer::valueRangeChanged);
    const QPoint pos = colourScaleCentre();
    // The value under the mouse is read before the wheel turns, since zooming changes the axis it
    // is read from.
    const double v = viewer.colorScaleItem()->axis()->pixelToCoord(pos.y());
    sendWheel(plot(), pos, 120);
    // Each bound moves 5 % of its distance towards v, which itself stays in place. With v = 31.5
    // the range 0 to 63 would become 1.575 to 61.425.
    EXPECT_NEAR(viewer.colorScaleItem()->dataRange().lower, v + (0 - v) * 0.95, 1e-9);
    EXPECT_NEAR(viewer.colorScaleItem()->dataRange().upper, v + (63 - v) * 0.95, 1e-9);
    sendWheel(plot(), pos, -120);
    // Zooming out multiplies by 1.05, which does not undo 0.95: one notch each way leaves 63 *
    // 0.9975 = 62.8425.
    EXPECT_NEAR(viewer.colorScaleItem()->dataRange().size(), 63 * 0.95 * 1.05, 1e-9);
    EXPECT_EQ(spy.count(), 2);

    const QCPRange before = viewer.colorScaleItem()->dataRange();
    dragMouse(plot(), pos, pos + QPoint(0, 40));
    EXPECT_GT(viewer.colorScaleItem()->dataRange().lower, before.lower) << "a downward drag raises the range";
    // A drag shifts both bounds by the same amount, so the width stays.
    EXPECT_NEAR(viewer.colorScaleItem()->dataRange().size(), before.size(), 1e-9);

    spy.clear();
    sendMouse(plot(), QEvent::MouseButtonDblClick, pos);
    EXPECT_EQ(viewer.colorScaleItem()->dataRange(), QCPRange(0, 63));
    // The reset is announced once with both bounds, so a listener such as a histogram strip need
    // not see a half-reset range.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toDouble(), 0.0);
    EXPECT_EQ(spy[0][1].toDouble(), 63.0);
}

// Asks for the menu by emitting the plot's signal, then picks it by title and visibility. The
// title matters because the search also reaches nested menus, such as the colour map choices.
QMenu* openContextMenu(ImageViewer& viewer) {
    emit viewer.plotWidget()->customContextMenuRequested(QPoint(40, 40));
    for (QMenu* menu : viewer.findChildren<QMenu*>()) {
        if (menu->title() == "Image settings" && menu->isVisible()) {
            return menu;
        }
    }
    return nullptr;
}

// Finds an entry by its exact text in this one menu, without going into submenus, and returns null
// when there is none.
QAction* actionNamed(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

TEST_F(Viewer, ContextMenuChoicesAreKeptPerViewerNameInTheTestsOwnSettings) {
    viewer.loadSettings("projection");
    viewer.setImage(floatImage(64, 32, 1e-4, [](int x, int y) { return static_cast<float>(x * y); }), true, true);
    QMenu* menu = openContextMenu(viewer);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2) << "no logarithm entry unless offered";
    QAction* colormapEntry = actionNamed(menu, "Colormap");
    ASSERT_NE(colormapEntry, nullptr);
    QStringList names;
    for (QAction* action : colormapEntry->menu()->actions()) {
        names << action->text();
        // A viewer name with nothing stored starts on Gray, and that is the only entry ticked.
        EXPECT_EQ(action->isChecked(), action->text() == "Gray");
    }
    EXPECT_EQ(names, QStringList({"Gray", "Hot", "Cold", "Night", "Candy", "Geography", "Ion", "Thermal", "Polar",
                                  "Spectrum", "Jet", "Hues"}));
    actionNamed(colormapEntry->menu(), "Jet")->trigger();
    actionNamed(menu, "Linear interpolation")->trigger();
    menu->close();
    // The preset is the entry's position in the list above, counted from 0: Gray is 0 and Jet is
    // 10. This number is what gets stored, so reordering the list would change the meaning of
    // settings already saved.
    EXPECT_EQ(viewer.colormapPreset(), 10);
    EXPECT_TRUE(viewer.colorMapItem()->interpolate());

    // Reads through a separate settings object, which shows that the choices were stored when they
    // were made and not only when the viewer closes.
    QSettings store("Tarvesk", "directory projection");
    EXPECT_EQ(store.value("colormap").toInt(), 10);
    EXPECT_TRUE(store.value("interpolate").toBool());
    // The test's own configuration folder (cmake/run-isolated.sh), never the account's.
    const QString config = QString::fromLocal8Bit(
        qEnvironmentVariableIsSet("XDG_CONFIG_HOME") ? qgetenv("XDG_CONFIG_HOME") : qgetenv("HOME"));
    EXPECT_TRUE(store.fileName().startsWith(config)) << store.fileName().toStdString();
    // The key group without a viewer name must stay empty; a value there would mean the choice was
    // stored without the name it belongs to.
    EXPECT_FALSE(QSettings("Tarvesk", "directory ").contains("colormap"));

    // A second viewer with the same name, created while the first still exists, takes over the
    // choices from the settings.
    ImageViewer again;
    again.loadSettings("projection");
    EXPECT_EQ(again.colormapPreset(), 10);
    EXPECT_TRUE(again.colorMapItem()->interpolate());
    // Compares the colours in use as well, since a restored preset number alone would not prove
    // that the gradient was applied.
    EXPECT_EQ(again.colorMapItem()->gradient().colorStops(), QCPColorGradient(QCPColorGradient::gpJet).colorStops());
    ImageViewer other;
    other.loadSettings("reconstruction");
    EXPECT_EQ(other.colormapPreset(), 0);
}

TEST_F(Viewer, AStoredLogarithmShowsLogValuesBlanksThoseAtMostZeroAndLeavesThemOutOfTheHistogram) {
    // Written before loadSettings reads it. The temporary settings object is gone by the end of
    // the statement.
    QSettings("Tarvesk", "directory logged").setValue("logScale", true);
    viewer.loadSettings("logged");
    EXPECT_TRUE(viewer.isLogScale());
    QSignalSpy spy(&viewer, &ImageViewer::histogramChanged);
    // The columns hold -1, 0, 1 and so on up to 6. The first two have no usable logarithm, and the
    // third gives log 1 = 0, which is a real value and must not be blanked with them.
    viewer.setImage(floatImage(8, 2, 1e-3, [](int x, int) { return static_cast<float>(x - 1); }), true, true);
    QCPColorMapData* cells = viewer.colorMapItem()->data();
    EXPECT_TRUE(std::isnan(cells->cell(0, 1)));
    EXPECT_TRUE(std::isnan(cells->cell(1, 1)));
    EXPECT_EQ(cells->cell(2, 1), 0.0);
    // The float overload of the logarithm is used on purpose: the comparison is exact, and a
    // double result would differ in its last digits.
    EXPECT_EQ(cells->cell(7, 1), std::log(6.0f));
    EXPECT_EQ(viewer.valueRange(), QCPRange(0.0, std::log(6.0f)));
    settle(spy, 1);
    ASSERT_EQ(spy.count(), 1);
    const HistogramPair histogram = spy[0][0].value<HistogramPair>();
    // 16 pixels less two blank columns of two rows leaves 12.
    EXPECT_EQ(std::accumulate(histogram.second.begin(), histogram.second.end(), 0LL), 12);
    // Only the two pixels of column 7, at log 6, reach the last bin; log 5 lies many bins lower.
    EXPECT_EQ(histogram.second.back(), 2) << "the largest logarithm is counted";
}

struct PixelTypeCase {
    ImageDataType type;
    double value; // of pixel (2, 1); pixel (x, y) holds x + 3 y otherwise
};

// Adds the parameter to the viewer fixture, so each pixel type runs as a test of its own with a
// fresh viewer.
class ViewerPixelTypes : public Viewer, public ::testing::WithParamInterface<PixelTypeCase> {};

TEST_P(ViewerPixelTypes, ShowEveryPixelAsItsValue) {
    const PixelTypeCase& c = GetParam();
    MemoryImagePtr image = createMemoryImage(c.type, 3, 2, 1);
    // The argument serves only to carry the pixel's C++ type; its value is not used.
    visitPixelType(c.type, [&](auto pixel) {
        using T = decltype(pixel);
        auto* pixels = reinterpret_cast<T*>(image->data);
        for (int i = 0; i < 6; ++i) {
            pixels[i] = static_cast<T>(i);
        }
        // Index 5 is pixel (2, 1), since 2 + 3 * 1 = 5. It replaces the 5 written by the loop and
        // becomes the largest value in the image.
        pixels[5] = static_cast<T>(c.value);
        return 0;
    });
    viewer.setImage(image, true, true);
    EXPECT_TRUE(plot()->isVisible());
    EXPECT_FALSE(viewer.messageWidget()->isVisible());
    EXPECT_EQ(viewer.colorMapItem()->data()->cell(1, 1), 4.0);
    // The viewer is expected to hold single-precision values, so the expected number is narrowed
    // too: 1e12 becomes 999999995904. The other large values in the list, such as 4e9, are exact
    // in a float.
    EXPECT_EQ(viewer.colorMapItem()->data()->cell(2, 1), static_cast<float>(c.value));
    EXPECT_EQ(viewer.valueRange().upper, static_cast<float>(c.value));
}

// The values sit near the top of the smaller integer types, so reading an unsigned type as a
// signed one would turn 255 or 65535 negative. The naming lambda stands in its own parentheses
// because the commas in its array would otherwise split it into several macro arguments.
INSTANTIATE_TEST_SUITE_P(AllTypes, ViewerPixelTypes,
                         ::testing::Values(PixelTypeCase{UINT8, 255}, PixelTypeCase{INT8, 127},
                                           PixelTypeCase{UINT16, 65535}, PixelTypeCase{INT16, 32767},
                                           PixelTypeCase{UINT32, 4e9}, PixelTypeCase{INT32, 2e9},
                                           PixelTypeCase{UINT64, 1e12}, PixelTypeCase{INT64, 1e12},
                                           PixelTypeCase{FLOAT32, 1000.25}, PixelTypeCase{FLOAT64, 1e10}),
                         ([](const auto& info) {
                             // Indexed by the numeric value of the type, so the order must match
                             // the enumeration and not the list of cases above. A new type needs
                             // its name at the same place.
                             static const char* names[] = {"INT8",   "INT16",  "INT32",  "INT64",   "UINT8",
                                                           "UINT16", "UINT32", "UINT64", "FLOAT32", "FLOAT64"};
                             return std::string(names[info.param.type]);
                         }));

TEST_F(Viewer, RefusesAnImageItCannotReadWithAMessageAndAnEmptyHistogram) {
    // Four ways to be unreadable: an invalid type over a good buffer, a size without any pixels, a
    // buffer shorter than the type claims, and an image with no slice.
    MemoryImagePtr noType = createMemoryImage(UINT16, 4, 4, 1);
    noType->type = INVALID;
    MemoryImagePtr noPixels = std::make_shared<MemoryImage>();
    noPixels->type = FLOAT32;
    noPixels->xSize = noPixels->ySize = noPixels->zSize = 8;
    MemoryImagePtr shortBuffer = createMemoryImage(UINT8, 4, 4, 1);
    shortBuffer->type = FLOAT32; // claims four bytes a pixel over a buffer of one
    MemoryImagePtr noSlice = createMemoryImage(FLOAT32, 4, 4, 0);
    for (const MemoryImagePtr& image : {noType, noPixels, shortBuffer, noSlice}) {
        // A good image comes first each time, so every refusal has to take down a picture that is
        // already showing.
        viewer.setImage(floatImage(8, 8, 1e-4, [](int x, int) { return static_cast<float>(x); }), true, true);
        QSignalSpy spy(&viewer, &ImageViewer::histogramChanged);
        viewer.setImage(image, true, true);
        EXPECT_FALSE(plot()->isVisible());
        EXPECT_TRUE(viewer.messageWidget()->isVisible());
        EXPECT_TRUE(viewer.messageWidget()->text().startsWith("This image cannot be shown"))
            << viewer.messageWidget()->text().toStdString();
        // Two signals are due: the good image's histogram, still in flight when the spy was
        // created, and the empty one for the refused image. The empty one must come last, or a
        // strip would end up showing the histogram of an image that is gone.
        settle(spy, 2);
        ASSERT_FALSE(spy.isEmpty());
        EXPECT_TRUE(spy.last()[0].value<HistogramPair>().first.empty());
    }
}

TEST_F(Viewer, HistogramCountsTheMaximumAndGivesAConstantImageOneBin) {
    QSignalSpy spy(&viewer, &ImageViewer::histogramChanged);
    viewer.setImage(floatImage(100, 50, 1e-4, [](int x, int y) { return static_cast<float>(x + 100 * y); }), true,
                    true);
    settle(spy, 1);
    ASSERT_EQ(spy.count(), 1);
    // Taking the signal out empties the spy, so the count for the next image starts from zero.
    HistogramPair histogram = spy.takeFirst()[0].value<HistogramPair>();
    ASSERT_EQ(histogram.second.size(), 256u);
    EXPECT_EQ(histogram.first.front(), 0.0f);
    EXPECT_EQ(histogram.first.back(), 4999.0f);
    // The values are 0 to 4999, one pixel each. Bins leave out their upper edge, so 4999, which is
    // the last edge, would be lost without special treatment and the sum would be 4999.
    EXPECT_EQ(std::accumulate(histogram.second.begin(), histogram.second.end(), 0LL), 5000);

    viewer.setImage(floatImage(40, 30, 1e-4, [](int, int) { return 7.0f; }), true, true);
    settle(spy, 1);
    ASSERT_EQ(spy.count(), 1);
    histogram = spy.takeFirst()[0].value<HistogramPair>();
    // With equal minimum and maximum the range would have no width, so it is opened to half and
    // one and a half times the value: 3.5 and 10.5 for 7.
    EXPECT_EQ(histogram.first, std::vector<float>({3.5f, 10.5f}));
    EXPECT_EQ(histogram.second, std::vector<long long>({1200}));
}

TEST_F(Viewer, TwoQuickRequestsEndWithTheSecondImagesHistogram) {
    QSignalSpy spy(&viewer, &ImageViewer::histogramChanged);
    // The first image has 256 times as many pixels as the second, so its histogram would tend to
    // finish later if the two ran side by side. The maxima, 1023 and 2, tell the results apart.
    const auto first = floatImage(1024, 1024, 1e-5, [](int x, int) { return static_cast<float>(x); });
    const auto second = floatImage(64, 64, 1e-5, [](int, int y) { return static_cast<float>(y % 3); });
    viewer.setImage(first, true, true);
    viewer.setImage(second, true, true);
    settle(spy, 2);
    // Both requests are answered; the earlier one is not dropped, only kept from arriving last.
    ASSERT_EQ(spy.count(), 2);
    const HistogramPair last = spy.last()[0].value<HistogramPair>();
    EXPECT_EQ(last.first.back(), 2.0f);
    EXPECT_EQ(std::accumulate(last.second.begin(), last.second.end(), 0LL), 64 * 64);
}

TEST(ViewerHistogram, WithoutAnImageIsEmptyAndAViewerMayGoWhileItsWorkerRuns) {
    {
        ImageViewer viewer;
        QSignalSpy spy(&viewer, &ImageViewer::histogramChanged);
        // With no image there is nothing to hand to a worker, so the empty answer must be there as
        // soon as the emit returns; the next line does not wait for it.
        emit viewer.generateHistogram(256, 0.0, 1.0);
        ASSERT_EQ(spy.count(), 1);
        EXPECT_TRUE(spy[0][0].value<HistogramPair>().first.empty());
        EXPECT_TRUE(spy[0][0].value<HistogramPair>().second.empty());
    }
    for (int i = 0; i < 3; ++i) {
        auto viewer = std::make_unique<ImageViewer>();
        // About four million pixels make it likely that the worker is still counting when the
        // viewer is destroyed on the next statement. Whatever it still has to deliver must not
        // reach the destroyed viewer.
        viewer->setImage(floatImage(2048, 2048, 1e-5, [](int x, int y) { return static_cast<float>(x ^ y); }), true,
                         true);
        viewer.reset();
        // Runs the event loop, so that anything queued by the worker is handled while the test is
        // still watching.
        QTest::qWait(10);
    }
}

TEST_F(Viewer, ConstantImageShowsAUniformGreyAndReadsOutItsValue) {
    viewer.setImage(floatImage(64, 64, 1e-4, [](int, int) { return 7.0f; }), true, true);
    // The same widening as in the histogram of a constant image: 7 gives 3.5 to 10.5.
    EXPECT_EQ(viewer.colorScaleItem()->dataRange(), QCPRange(3.5, 10.5));
    const QImage shot = saveScreenshotPicture(plot()->toPixmap().toImage(), "constant");
    const QColor middle = shot.pixelColor(plot()->axisRect()->rect().center());
    EXPECT_EQ(middle.red(), middle.green());
    EXPECT_EQ(middle.green(), middle.blue());
    // 7 lies exactly in the middle of that range, (7 - 3.5) / 7 = 0.5, and so halfway up the grey
    // scale.
    EXPECT_NEAR(middle.red(), 128, 10);

    QSignalSpy spy(&viewer, &ImageViewer::pixelData);
    QTest::mouseMove(plot(), imageCentre());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !spy.isEmpty(); }, 10000));
    // The read-out gives the pixel's own value, untouched by the widened colour range.
    EXPECT_EQ(spy.last()[3].toFloat(), 7.0f);
}

// How a slice or a radiograph is drawn: its first column at the left and its first row at the bottom (the Y
// axis points up). Rows 0–15 are white, columns 0–15 of the other rows grey, the rest black.
TEST_F(Viewer, DrawsTheFirstColumnAtTheLeftAndTheFirstRowAtTheBottom) {
    viewer.setImage(floatImage(64, 64, 1e-4, [](int x, int y) { return y < 16 ? 2.0f : (x < 16 ? 1.0f : 0.0f); }),
                    true, true);
    const QImage shot = saveScreenshotPicture(plot()->toPixmap().toImage(), "orientation");
    const QCPRange xs = viewer.xRangeBounds();
    const QCPRange ys = viewer.yRangeBounds();
    // Takes a column and row as pixel numbers and reads the brightness there. The lower bounds are
    // the centres of the first column and row, so multiplying by the pitch of 1e-4 is enough.
    const auto shade = [&](double column, double row) {
        const QPoint p = at(xs.lower + column * 1e-4, ys.lower + row * 1e-4);
        return shot.pixelColor(p).lightness();
    };
    // Row 8 is in the middle of the white band and row 56 near the far edge. Widget y grows
    // downwards, so the lower of the two on screen has the larger y.
    const QPoint firstRow = at(xs.center(), ys.lower + 8e-4);
    const QPoint lastRow = at(xs.center(), ys.lower + 56e-4);
    EXPECT_GT(firstRow.y(), lastRow.y()) << "row 0 lies below row 63 on the screen";
    EXPECT_GT(shade(32, 8), 230);
    // The three points lie well inside their areas, away from any border. Values 2, 1 and 0 span
    // the grey scale, so 1 lands in the middle, near 128; a flipped or transposed picture would
    // put the wrong shade at one of the points.
    EXPECT_NEAR(shade(8, 40), 128, 20);
    EXPECT_LT(shade(40, 40), 25);
    const QPoint firstColumn = at(xs.lower + 8e-4, ys.center());
    const QPoint lastColumn = at(xs.lower + 56e-4, ys.center());
    EXPECT_LT(firstColumn.x(), lastColumn.x());
}

TEST_F(Viewer, HasItsInteractionToolTip) {
    EXPECT_EQ(viewer.toolTip().toStdString(),
              "<html><head/><body><p>Image interactions: <ul><li>Wheel button to zoom in/out</li><li>Click and hold "
              "to translate</li><li>Double click to reset view</li></ul></p><p>Colormap interactions:<ul><li>Wheel "
              "button to increase/decrease range</li><li>Click and hold to shift range</li><li>Double click to reset "
              "range</li></ul></p></body></html>");
    EXPECT_EQ(viewer.minimumSize(), QSize(100, 100));
    EXPECT_FALSE(plot()->isVisible()) << "the message until the first image";
}

TEST_F(Viewer, ScreenshotShowsTheImageInColourWithItsAxesAndScale) {
    // A name of its own keeps choices stored by other tests, such as Jet under "projection", out
    // of this picture.
    viewer.loadSettings("screenshot");
    viewer.setImage(floatImage(1024, 512, 1e-5, gradientWithDisc), true, true);
    QTest::qWait(50);
    const QImage shot = saveScreenshotPicture(plot()->toPixmap().toImage(), "gradient");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    const QRect image = plot()->axisRect()->rect();
    // The axes and the colour scale alone would make the whole picture pass the check above, so
    // the image area is tested by itself.
    EXPECT_TRUE(isNotOneFlatColour(shot.copy(image))) << "the image area shows more than one colour";
    EXPECT_TRUE(regionDiffersFrom(shot, viewer.colorScaleItem()->outerRect(), QColor(49, 54, 59)));
    // The axis labels lie in the margins, outside the image.
    EXPECT_TRUE(regionDiffersFrom(shot, QRect(0, image.top(), image.left(), image.height()), QColor(49, 54, 59)));
}

} // namespace
