// The main window on a copy of the bundled example (an aluminium cylinder with a PMMA insert and a copper
// wire, 80 kV tube, 90 projections of 256 × 256 pixels of 150 µm, d0 = d1 = 0.25 m): the scan is rendered
// into the project's projections folder as a simulation run writes it, then the reconstruction tab
// reconstructs one slice and the whole volume and shows them. The volume holds the attenuation coefficient
// in 1/m: the aluminium within 5 % of its value at the mean detected energy.

#include "interface/reconstruction/ReconstructionWidget.h"
#include "interface/shell/GpuDevices.h"
#include "interface/shell/MainWindow.h"

#include "image/ImageFileUtils.h"
#include "renderer/Renderer.h"
#include "renderer/Spectrum.h"
#include "support/ModalResponder.h"
#include "support/Screenshot.h"
#include "support/TempDir.h"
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

// Mean of the voxels of slice z within `radius` voxels of (cx, cy), offsets from the slice centre.
double discMean(const MemoryImage& volume, double cx, double cy, double radius) {
    const auto* values = reinterpret_cast<const float*>(volume.data);
    const double centreX = (static_cast<double>(volume.xSize) - 1.0) / 2.0 + cx;
    const double centreY = (static_cast<double>(volume.ySize) - 1.0) / 2.0 + cy;
    double sum = 0.0;
    int count = 0;
    for (std::size_t y = 0; y < volume.ySize; ++y) {
        for (std::size_t x = 0; x < volume.xSize; ++x) {
            if (std::hypot(x - centreX, y - centreY) < radius) {
                sum += values[y * volume.xSize + x];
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

TEST(ReconstructionExample, MainWindowReconstructsTheRenderedExample) {
    QSettings().clear();
    ScopedGpuDevices noGpu({});
    TempDir dir;
    const fs::path project = dir / "cylinder-insert" / "cylinder-insert.quil";
    fs::create_directories(project.parent_path());
    fs::copy_file(QUILLON_EXAMPLE_PROJECT, project);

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

    // The aluminium away from the insert (+3 mm along x) and the wire (−3 mm), 2 mm from the axis.
    Spectrum spectrum;
    spectrum.compute(world);
    const double energy = spectrum.getMeanDetectedEnergy();
    const auto aluminium = PeriodicTable::getInstance(true).getCompositeMaterial("Al", "", false, -1.0);
    const double mu = aluminium->getMu(static_cast<float>(photonWavelength(energy))) * 2700.0;
    const MemoryImagePtr middle = readFromRawFile(volumeFile, FLOAT32, 256, 256, 256, 128, 1);
    const double radius = 8.0;
    const double upper = discMean(*middle, 0.0, 27.0, radius);
    const double lower = discMean(*middle, 0.0, -27.0, radius);
    const double outside = discMean(*middle, 0.0, 110.0, 5.0);
    std::cout << "mean detected energy " << energy << " eV, Al mu " << mu << " 1/m; reconstructed " << upper << ", "
              << lower << "; air " << outside << "\n";
    EXPECT_NEAR(upper, mu, 0.05 * mu);
    EXPECT_NEAR(lower, mu, 0.05 * mu);
    EXPECT_NEAR(outside, 0.0, 0.05 * mu);

    // The shown slice 128 of the volume, the result list and the status bar.
    statusBar.volumeSliceIdSlider->setValue(128);
    QTest::mouseMove(tab->form().sliceViewerWidget->plotWidget(),
                     tab->form().sliceViewerWidget->plotWidget()->rect().center());
    QTest::qWait(100);
    const QImage shot = saveScreenshot(tab, "reconstruction-tab");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    EXPECT_TRUE(childDiffersFromBackground(shot, tab, tab->form().sliceViewerWidget));
    EXPECT_TRUE(childDiffersFromBackground(shot, tab, statusBar.imageComboBox));
    EXPECT_TRUE(childDiffersFromBackground(shot, tab, statusBar.coordinatesTable));
    const QImage plot = tab->form().sliceViewerWidget->plotWidget()->grab().toImage();
    EXPECT_TRUE(isNotOneFlatColour(plot));
}
