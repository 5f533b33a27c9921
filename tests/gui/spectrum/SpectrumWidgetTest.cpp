// The Spectrum tab: the curves of a spectrum, the range limits, the check boxes, the save menu and the
// read-outs strip.

#include "interface/spectrum/SpectrumWidget.h"

#include "widgets/WorldAccessor.h"
#include "mesh/MeshManager.h"
#include "renderer/Spectrum.h"
#include "world/PeriodicTable.h"
#include "world/World.h"

#include "support/LogCapture.h"
#include "support/ModalResponder.h"
#include "support/Screenshot.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <boost/filesystem/path.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using boost::log::trivial::severity_level;

namespace {

// A spectrum of the five known curves up to maxKeV.
Spectrum syntheticSpectrum(float maxKeV) {
    Spectrum spectrum;
    // These strings are the keys the widget knows its curves by, line breaks included; a key
    // spelled otherwise would be logged as an unknown curve and not drawn.
    for (const char* name : {"Source\nspectrum", "Filter", "Scintillator\nsensitivity", "Total"}) {
        Spectrum::Curve curve;
        for (int i = 0; i <= 10; ++i) {
            // Eleven points from 0 to maxKeV inclusive, so 100 gives 0, 10, ... 100. The values
            // cycle through 0, 1/3, 2/3 and 1, and the last point (10 % 4 = 2) ends at 2/3, not at
            // zero.
            const float energy = maxKeV * static_cast<float>(i) / 10.0f;
            curve.emplace_back(energy, static_cast<float>(i % 4) / 3.0f);
        }
        spectrum.curves[name] = curve;
    }
    // Three points at one energy draw a vertical stroke at 20 keV. It does not scale with maxKeV,
    // so maxKeV has to stay above 20 to be the highest energy of the spectrum.
    spectrum.curves["Discretized total"] = {{20.0f, 0.0f}, {20.0f, 1.0f}, {20.0f, 0.0f}};
    return spectrum;
}

// Every test starts with its own widget that already holds the 100 keV spectrum, so a test that
// sets another one is exercising a replacement.
class SpectrumWidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        widget.resize(700, 500);
        widget.setSpectrum(syntheticSpectrum(100.0f), true);
    }

    QCPRange xRange() const { return widget.plot()->xAxis->range(); }
    QCPRange yRange() const { return widget.plot()->yAxis->range(); }

    SpectrumWidget widget;
};

// The tolerance absorbs rounding in derived limits such as end - 40.
void expectRange(const QCPRange& range, double lower, double upper) {
    EXPECT_NEAR(range.lower, lower, 1e-9);
    EXPECT_NEAR(range.upper, upper, 1e-9);
}

} // namespace

// Each range is read back right after setRange, with no event loop in between, so the limits must
// be applied before setRange returns. A view that fits keeps its width when moved: -5..15 becomes
// 0..20. One wider than the whole axis, such as -50..200, becomes the whole axis.
TEST_F(SpectrumWidgetTest, RangesStayInsideTheEnergiesAndZeroToOneAndDoubleClickShowsAll) {
    EXPECT_EQ(widget.maximumEnergy(), 100.0);
    // The axis reaches a little beyond the last energy, so that a curve ending there is not on the border.
    const double end = widget.energyAxisEnd();
    // For a last energy of 100 keV the margin must be more than 0.5 and less than 5 keV.
    EXPECT_GT(end, 100.5);
    EXPECT_LT(end, 105.0);
    expectRange(xRange(), 0, end);
    expectRange(yRange(), 0, 1);

    // Dragged left of 0: the view slides back to 0 with its width.
    widget.plot()->xAxis->setRange(-5, 15);
    expectRange(xRange(), 0, 20);
    // Dragged right of the axis end.
    widget.plot()->xAxis->setRange(90, 130);
    expectRange(xRange(), end - 40, end);
    // Zoomed out beyond everything: exactly everything.
    widget.plot()->xAxis->setRange(-50, 200);
    expectRange(xRange(), 0, end);
    // A zoom inside stays as asked.
    widget.plot()->xAxis->setRange(30, 40);
    expectRange(xRange(), 30, 40);

    widget.plot()->yAxis->setRange(-0.5, 2.0);
    expectRange(yRange(), 0, 1);
    widget.plot()->yAxis->setRange(0.2, 0.4);
    expectRange(yRange(), 0.2, 0.4);

    // Both axes are still zoomed in here (30..40 and 0.2..0.4), so the double click has something
    // to undo on each.
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    QTest::mouseDClick(widget.plot(), Qt::LeftButton, {}, widget.plot()->rect().center());
    expectRange(xRange(), 0, end);
    expectRange(yRange(), 0, 1);
}

TEST_F(SpectrumWidgetTest, UnknownCurvesAreLoggedOnceEachAndShowNothing) {
    Spectrum unknown;
    unknown.curves["Mystery"] = {{1.0f, 1.0f}, {500.0f, 0.5f}};
    unknown.curves["Other"] = {{2.0f, 1.0f}};
    SpectrumWidget fresh;
    LogCapture log;
    fresh.setSpectrum(unknown, true);
    // Comparing the whole list also catches repeats: Mystery has two points but may give only one
    // message.
    EXPECT_EQ(log.messages(severity_level::error),
              (std::vector<std::string>{"Can't find curve information for curve Mystery",
                                        "Can't find curve information for curve Other"}));
    // The 500 keV point of an unknown curve must not stretch the energy axis.
    EXPECT_EQ(fresh.maximumEnergy(), 0.0);
    // The graphs of the known curves exist even without data; only an unknown name yields a null
    // graph.
    for (const char* name : {"Discretized total", "Filter", "Scintillator\nsensitivity", "Source\nspectrum", "Total"}) {
        EXPECT_TRUE(fresh.graph(name)->data()->isEmpty()) << name;
    }
    EXPECT_EQ(fresh.graph("Mystery"), nullptr);

    // Known curves beside an unknown one are still shown.
    Spectrum mixed = syntheticSpectrum(60.0f);
    mixed.curves["Mystery"] = {{1.0f, 1.0f}, {500.0f, 0.5f}};
    fresh.setSpectrum(mixed, true);
    EXPECT_EQ(fresh.maximumEnergy(), 60.0);
    EXPECT_EQ(fresh.graph("Total")->data()->size(), 11);
}

TEST_F(SpectrumWidgetTest, CheckBoxesHideTheirCurveAndAHiddenCurveStaysHidden) {
    // The box is looked up by the curve's key, which differs from the label the user reads.
    QCheckBox* filter = widget.checkBox("Filter");
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->text(), "Filter transmission");
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    QTest::mouseClick(filter, Qt::LeftButton);
    EXPECT_FALSE(filter->isChecked());
    EXPECT_FALSE(widget.graph("Filter")->visible());
    EXPECT_TRUE(widget.graph("Total")->visible());

    // A new spectrum refills the graphs, but must not undo the user's choice of visible curves.
    widget.setSpectrum(syntheticSpectrum(80.0f), true);
    EXPECT_FALSE(widget.graph("Filter")->visible());
    // One connection per box after several spectra: one click shows it again.
    QTest::mouseClick(filter, Qt::LeftButton);
    EXPECT_TRUE(widget.graph("Filter")->visible());
}

TEST(SpectrumPrefix, OnlyTheFileNameLosesItsSuffix) {
    // Only the last suffix goes, so run1.tar.gz keeps .tar. A dot in a folder name is no suffix,
    // and neither is the leading dot of a hidden file, which would otherwise leave an empty name.
    const struct {
        QString chosen;
        QString prefix;
    } cases[] = {
        {"/tmp/run1.dat", "/tmp/run1"},     {"/tmp/run1", "/tmp/run1"},
        {"/tmp/a.b/run1", "/tmp/a.b/run1"}, {"/tmp/a.b/run1.tar.gz", "/tmp/a.b/run1.tar"},
        {"/tmp/.hidden", "/tmp/.hidden"},   {"run1.dat", "run1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(spectrumFilePrefix(c.chosen), c.prefix) << c.chosen.toStdString();
    }
}

TEST_F(SpectrumWidgetTest, SaveMenuAsksForAPrefixAndAnnouncesIt) {
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    QSignalSpy saved(WorldAccessor::instance(), &WorldAccessor::onSaveSpectrum);
    TempDir dir;
    // The dot in the folder name makes a cut at the wrong dot visible in the announced prefix.
    const QString folder = QString::fromStdString((dir / "a.b").string());
    QDir().mkpath(folder);
    ModalResponder responder;
    // Answers are used in order: the file name goes to the dialog opened from the menu, and Escape
    // stays queued for the direct askSpectrumPrefix call at the end.
    responder.chooseFile(folder + "/run1.dat").pressEscape();
    QString menuTitle;
    QStringList entries;
    // The menu is a popup, not a dialog: its entry is chosen once it is up.
    QTimer::singleShot(50, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // A failed ASSERT leaves only this lambda, not the test; menuTitle and entries then stay
        // empty.
        ASSERT_NE(menu, nullptr);
        menuTitle = menu->title();
        for (QAction* action : menu->actions()) {
            entries << action->text();
        }
        // Triggering an action from code does not close its popup, so the menu is closed
        // explicitly afterwards.
        menu->actions().first()->trigger();
        menu->close();
    });
    // The results are checked directly after this call, so it must keep events running until the
    // timer has fired and the menu is closed. The lambda's references to local variables rely on
    // that too.
    widget.showContextMenu(QPoint(20, 20));
    EXPECT_EQ(menuTitle, "Spectrum Menu");
    EXPECT_EQ(entries, QStringList({"Save spectrums"}));
    ASSERT_EQ(saved.count(), 1);
    EXPECT_EQ(saved[0][0].toString(), folder + "/run1");
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_EQ(responder.seen()[0].title, "Save prefix");

    // A cancelled dialog announces nothing.
    widget.askSpectrumPrefix();
    EXPECT_EQ(saved.count(), 1);
}

TEST_F(SpectrumWidgetTest, ReadOutFormats) {
    // The mean energy is passed in eV and shown in keV: 41250 becomes 41.25.
    widget.setMeanEnergy(41250);
    // Both fluxes show four significant digits, so a large value switches to exponent form
    // (1.235e+05) while 98.76543 becomes 98.77.
    widget.setFlux(123456.7);
    widget.setFilteredFlux(98.76543);
    widget.setMeanADU(1234.5678, QColor(10, 200, 30), 2.34567, QColor(250, 20, 20));
    const Ui_SpectrumStatusBarForm& form = widget.statusBar()->form();
    EXPECT_EQ(form.meanEnergyLineEdit->text(), "41.25 keV");
    EXPECT_EQ(form.fluxLineEdit->text(), "1.235e+05 X photons/pixel");
    EXPECT_EQ(form.filteredFluxLineEdit->text(), "98.77 X photons/pixel");
    EXPECT_EQ(form.radioMeanLineEdit->text(), "1234.6 counts");
    EXPECT_EQ(form.radioNoiseLineEdit->text(), "2.35 %");
    EXPECT_EQ(form.radioMeanLineEdit->styleSheet(), "QLineEdit:read-only {background: rgb(10, 200, 30);}");
    EXPECT_EQ(form.radioNoiseLineEdit->styleSheet(), "QLineEdit:read-only {background: rgb(250, 20, 20);}");
    // Setting a line edit's text leaves the cursor at the end, which would scroll a long text;
    // position 0 keeps the leading digits in view.
    EXPECT_EQ(form.fluxLineEdit->cursorPosition(), 0);
}

namespace {

// The bundled example's World, read from a copy in `dir`: loading a project makes its "data" folder, which
// must not appear in the source tree.
World exampleWorld(const TempDir& dir) {
    // The periodic table, the mesh folders and the world's directories are all set up before load.
    // The first two are shared instances, so this setup outlasts the returned World.
    PeriodicTable::getInstance(false).load(QUILLON_RESOURCES_DIR);
    const boost::filesystem::path example = dir / "cylinder-insert.quil";
    writeFile(example, readFile(QUILLON_EXAMPLE_PROJECT));
    MeshManager::getInstance().reset((example.parent_path() / "data").string(),
                                     (boost::filesystem::path(QUILLON_RESOURCES_DIR) / "meshes").string());
    World world;
    world.setDirectories(QUILLON_RESOURCES_DIR, example.parent_path().string());
    world.load(example.string());
    return world;
}

} // namespace

TEST(SpectrumTab, BundledExampleShowsItsCurvesAndBoxes) {
    // Declared before the world, so the folder with the project copy outlives it.
    const TempDir dir;
    World world = exampleWorld(dir);
    Spectrum spectrum;
    spectrum.compute(world);

    SpectrumWidget widget;
    widget.resize(900, 600);
    widget.setSpectrum(spectrum, true);
    widget.setMeanADU(1234.5678, QColor(60, 160, 60), 2.34567, QColor(60, 160, 60));
    // The computed mean goes straight to the read-out, which takes eV.
    widget.setMeanEnergy(spectrum.getMeanDetectedEnergy());
    widget.setFlux(123456.7);
    widget.setFilteredFlux(45678.9);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    // The example's tube runs at 80 kV: the curves end near there.
    EXPECT_GT(widget.maximumEnergy(), 50.0);
    EXPECT_LT(widget.maximumEnergy(), 200.0);
    for (const char* name : {"Discretized total", "Filter", "Scintillator\nsensitivity", "Source\nspectrum", "Total"}) {
        EXPECT_FALSE(widget.graph(name)->data()->isEmpty()) << name;
    }
    const QImage shot = saveScreenshot(&widget, "example-spectrum");
    // The picture as a whole must show something, and then the plot, a check box and the strip
    // must each stand out, so that one missing part is not hidden by the others.
    EXPECT_TRUE(isNotOneFlatColour(shot));
    EXPECT_TRUE(childDiffersFromBackground(shot, &widget, widget.plot()));
    EXPECT_TRUE(childDiffersFromBackground(shot, &widget, widget.checkBox("Total")));
    EXPECT_TRUE(childDiffersFromBackground(shot, &widget, widget.statusBar()));
}

// A monochromatic line narrower than the spectrum's bins ends the energies: it is drawn as a full-height line
// inside the plot, not on its right border.
TEST(SpectrumTab, ANarrowLineIsDrawnInsideThePlot) {
    const TempDir dir;
    World world = exampleWorld(dir);
    world.source.type = 4;
    world.source.name = "Monochromatic";
    world.source.energy = 60000;

    // One width is exactly zero and the other about 2.55 eV (600 / 235.5), so both a line with no
    // spread and one with a tiny spread are covered.
    struct Width {
        const char* shot;
        double sigmaEnergy; // eV
    } const widths[] = {{"line-without-width", 0.0}, {"line-of-0.01-percent", 0.01 * 60000 / 235.5}};
    // Must equal the colour the widget draws the source curve in; otherwise no pixel matches, and
    // lineHeight stays 0 and lineColumn -1.
    const QColor sourceColour(123, 197, 24);
    for (const Width& width : widths) {
        SCOPED_TRACE(width.shot);
        // The world is reused and only its width changes; spectrum and widget are new in each
        // pass, so all boxes start checked again.
        world.source.sigmaEnergy = width.sigmaEnergy;
        Spectrum spectrum;
        spectrum.compute(world);
        SpectrumWidget widget;
        widget.resize(900, 600);
        widget.setSpectrum(spectrum, true);
        widget.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
        // The source spectrum alone, the other curves unchecked as a user does.
        for (const char* name : {"Discretized total", "Filter", "Scintillator\nsensitivity", "Total"}) {
            // The click is aimed near the left edge, where the box itself is drawn, because the
            // centre of a wide check box can lie beyond its label.
            QTest::mouseClick(widget.checkBox(name), Qt::LeftButton, {}, QPoint(8, widget.checkBox(name)->height() / 2));
            EXPECT_FALSE(widget.graph(name)->visible()) << name;
        }
        // Lets the repaints caused by the clicks happen before the picture is taken.
        QApplication::processEvents();
        // Grabbing the plot alone gives the picture the same origin as axisRect, so the two can be
        // compared directly.
        const QImage shot = saveScreenshot(widget.plot(), width.shot);
        const QRect plotArea = widget.plot()->axisRect()->rect();

        // The column with the most pixels of the source curve's colour is the line.
        int lineColumn = -1;
        int lineHeight = 0;
        for (int x = 0; x < shot.width(); ++x) {
            int height = 0;
            // QRect's bottom() is the last row inside, hence <=; the second test keeps pixelColor
            // within the image.
            for (int y = plotArea.top(); y <= plotArea.bottom() && y < shot.height(); ++y) {
                const QColor pixel = shot.pixelColor(x, y);
                // Adds up the differences of the three channels and counts the pixel if the sum is
                // below 60, which tolerates slight blending. For example, (140, 200, 40) differs
                // by 17 + 3 + 16 = 36 and counts, while white differs by 421 and does not.
                height += std::abs(pixel.red() - sourceColour.red()) + std::abs(pixel.green() - sourceColour.green()) +
                                  std::abs(pixel.blue() - sourceColour.blue()) <
                              60
                              ? 1
                              : 0;
            }
            // Strictly greater, so the leftmost of equally high columns wins.
            if (height > lineHeight) {
                lineHeight = height;
                lineColumn = x;
            }
        }
        // More than half the plot's height in one column rules out a stub or a sloping curve.
        EXPECT_GT(lineHeight, plotArea.height() / 2);
        // The line is the last energy, so it belongs in the right half, yet more than 4 pixels
        // clear of the right edge thanks to the axis margin.
        EXPECT_GT(lineColumn, plotArea.left() + plotArea.width() / 2);
        EXPECT_LT(lineColumn, plotArea.right() - 4) << "on the border of the plot";
    }
}
