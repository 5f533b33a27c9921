// The main window on a copy of the bundled example (an aluminium cylinder with a PMMA insert and a copper
// wire, 80 kV tube, 90 projections of 256 × 256 pixels of 150 µm, d0 = d1 = 0.25 m): the scan is rendered
// into the project's projections folder as a simulation run writes it, then the reconstruction tab
// reconstructs one slice and the whole volume and shows them. The volume holds the attenuation coefficient
// in 1/m: the aluminium within 5 % of its value at the mean detected energy.

#include "interface/reconstruction/ReconstructionWidget.h"
#include "interface/shell/GpuDevices.h"
#include "interface/shell/MainWindow.h"
#include "interface/shell/StartUp.h"

#include "image/ImageFileUtils.h"
#include "renderer/Renderer.h"
#include "renderer/Spectrum.h"
#include "support/ModalResponder.h"
#include "support/Screenshot.h"
#include "support/TempDir.h"
#include "support/VtkScreenshot.h"
#include "world/CompositeMaterial.h"
#include "world/PeriodicTable.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// Mean of the voxels of a slice whose position (voxels from the slice centre) passes `inside`.
template <class Inside> double maskedMean(const MemoryImage& slice, Inside inside) {
    const auto* values = reinterpret_cast<const float*>(slice.data);
    const double centreX = (static_cast<double>(slice.xSize) - 1.0) / 2.0;
    const double centreY = (static_cast<double>(slice.ySize) - 1.0) / 2.0;
    double sum = 0.0;
    int count = 0;
    for (std::size_t y = 0; y < slice.ySize; ++y) {
        for (std::size_t x = 0; x < slice.xSize; ++x) {
            if (inside(x - centreX, y - centreY)) {
                sum += values[y * slice.xSize + x];
                ++count;
            }
        }
    }
    return sum / count;
}

bool runFromTab(ReconstructionWidget* tab, QPushButton* button) {
    QSignalSpy finished(tab, &ReconstructionWidget::finished);
    QTest::mouseClick(button, Qt::LeftButton);
    return (finished.count() > 0 || finished.wait(1200000)) && !tab->running;
}

} // namespace

// The main window will hold the OpenGL 3-D view: the application is made as for the other OpenGL tests.
std::unique_ptr<QApplication> createGuiTestApplication(int& argc, char** argv) {
    return createVtkGuiTestApplication(argc, argv);
}

TEST(ReconstructionExample, MainWindowReconstructsTheRenderedExample) {
    QSettings().clear();
    QSettings().setValue("version", "1.4.11"); // no version notes when the window is shown
    ScopedGpuDevices noGpu({});
    TempDir dir;
    const fs::path project = dir / "cylinder-insert" / "cylinder-insert.quil";
    fs::create_directories(project.parent_path());
    fs::copy_file(QUILLON_EXAMPLE_PROJECT, project);

    applyLookAndFeel(*qApp); // the program's dark style: the histogram draws light on dark
    MainWindow window(QUILLON_RESOURCES_DIR);
    window.resize(1400, 900);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    {
        ModalResponder responder;
        responder.leaveAlone("LoadingDialog");
        window.openProjectFile(QString::fromStdString(project.string()));
    }
    World& world = window.currentWorld();
    ASSERT_TRUE(world.initialized);
    world.setNcpu(4, false);

    // The images of a simulation run, into the project's projections folder.
    const fs::path projections = world.projectionsDirectory;
    fs::create_directories(projections);
    {
        World copy = world;
        Renderer renderer(copy);
        renderer.computeAll(projections.string() + "/");
    }

    auto* tab = window.findChild<ReconstructionWidget*>("reconstructionTab");
    ASSERT_NE(tab, nullptr);
    tab->loadWorld();
    window.findChild<QTabWidget*>("tabWidget")->setCurrentWidget(tab);
    Ui::ReconstructionInfoForm& info = tab->form().reconstructionInfoWidget->form();
    ASSERT_TRUE(info.startVolumeReconstructionButton->isEnabled());
    EXPECT_EQ(info.sliceIdSlider->value(), 128);

    const fs::path reconstructions = world.reconstructionDirectory;
    ASSERT_TRUE(runFromTab(tab, info.startSliceReconstructionButton));
    EXPECT_TRUE(fs::exists(reconstructions / "slice_128_256x256x1.raw"));
    EXPECT_EQ(tab->form().reconstructionStatusBarWidget->form().imageComboBox->currentText(), "Slice 128");

    ASSERT_TRUE(runFromTab(tab, info.startVolumeReconstructionButton));
    const fs::path volumeFile = reconstructions / "rec_256x256x256.raw";
    ASSERT_TRUE(fs::exists(volumeFile));
    Ui::ReconstructionStatusBarForm& statusBar = tab->form().reconstructionStatusBarWidget->form();
    EXPECT_EQ(statusBar.imageComboBox->currentText(), "Volume");
    EXPECT_EQ(statusBar.imageComboBox->count(), 2);

    // The aluminium of the middle slice (radius 6 mm, 80 voxels of 75 µm) without the PMMA insert (radius 2 mm
    // at x = +3 mm) and the copper wire (0.5 mm at x = −3 mm), 4 voxels clear of every edge. The polychromatic
    // beam hardens through the metal: the centre reads low and the rim high (cupping), the mean holds μ.
    Spectrum spectrum;
    spectrum.compute(world);
    const double energy = spectrum.getMeanDetectedEnergy();
    const auto aluminium = PeriodicTable::getInstance(true).getCompositeMaterial("Al", "", false, -1.0);
    const double mu = aluminium->getMu(static_cast<float>(photonWavelength(energy))) * 2700.0;
    const MemoryImagePtr middle = readFromRawFile(volumeFile, FLOAT32, 256, 256, 256, 128, 1);
    const double metal = maskedMean(*middle, [](double x, double y) {
        return std::hypot(x, y) < 76.0 && std::hypot(x - 40.0, y) > 30.7 && std::hypot(x + 40.0, y) > 10.7;
    });
    const double centre = maskedMean(*middle, [](double x, double y) { return std::hypot(x, y) < 4.0; });
    const double rim = maskedMean(*middle, [](double x, double y) { return std::hypot(x, y - 72.0) < 4.0; });
    const double air = maskedMean(*middle, [](double x, double y) { return std::hypot(x, y - 110.0) < 5.0; });
    std::cout << "mean detected energy " << energy << " eV, Al mu " << mu << " 1/m; reconstructed aluminium " << metal
              << " (centre " << centre << ", rim " << rim << "), air " << air << "\n";
    EXPECT_NEAR(metal, mu, 0.05 * mu);
    EXPECT_NEAR(air, 0.0, 0.02 * mu);
    EXPECT_LT(centre, rim); // cupping, as a polychromatic beam gives

    // The volume opened on its middle slice 128, where the sample is (slice 0 is air); the result list and the
    // status bar.
    EXPECT_EQ(statusBar.volumeSliceIdSlider->value(), 128);
    QTest::mouseMove(tab->form().sliceViewerWidget->plotWidget(),
                     tab->form().sliceViewerWidget->plotWidget()->rect().center());
    HistogramWidget* histogram = tab->form().reconstructionInfoWidget->form().histogramWidget;
    EXPECT_TRUE(QTest::qWaitFor([histogram] { return !histogram->cumulatedHistogram().second.empty(); }, 10000));
    QTest::qWait(500); // the last slice's histogram
    const QImage shot = saveScreenshot(tab, "reconstruction-tab");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    EXPECT_TRUE(childDiffersFromBackground(shot, tab, tab->form().sliceViewerWidget));
    EXPECT_TRUE(childDiffersFromBackground(shot, tab, statusBar.imageComboBox));
    EXPECT_TRUE(childDiffersFromBackground(shot, tab, statusBar.coordinatesTable));
    const QImage plot = tab->form().sliceViewerWidget->plotWidget()->grab().toImage();
    EXPECT_TRUE(isNotOneFlatColour(plot));
}
