// QuillonCmd's images against Beer–Lambert where a sample crosses a plane that bounds the beam: only the part
// of a ray between the source and the detector attenuates.

#include "RendererFixtures.h"
#include "TinyProject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

// A 2 cm aluminium cube around the source (d0 = d1 = 25 cm, its centre 9.5 mm in front of the source) is
// crossed by every ray over its 1.95 cm in front of the source; half a turn later it lies across the detector
// plane and is crossed over its 1.95 cm before the detector. Monochromatic 100 keV, no noise. The run warns
// once that the cube lies partly behind the source plane or beyond the detector plane.
TEST_F(ProgramTest, ACubeAcrossTheSourceOrTheDetectorPlaneTransmitsAsItsPartBetweenThePlanes) {
    const double energy = 100e3;
    World world = fullTurnScan(energy, 16, 2);
    world.setDirectories(QUILLON_RESOURCES_DIR, folder.string());
    world.projectionsDirectory = (folder / "projections").string();
    world.reconstructionDirectory = (folder / "reconstructions").string();
    world.d0 = 0.25;
    world.d1 = 0.25;
    world.updateAutoGeometry();
    addComponent(world, resourceObject("cube_1mm.stl", "Al", 2700.0, glm::dvec3(0.02), {0.0, 0.0, -0.2405}),
                 "Aluminium cube");
    saveProject(world, project);

    const ProgramResult result = run({project.string(), "--Nthreads", "2"});
    ASSERT_EQ(result.status, 0) << result.output;
    const std::string warning = "The objects Aluminium cube lie partly beyond the detector plane or behind the source "
                                "plane in some view of the run: that part is in none of the images, only their part "
                                "between the two planes is";
    EXPECT_EQ(occurrences(result.output, warning), 1u) << result.output;

    const double expected = std::exp(-linearAttenuation("Al", 2700.0, energy) * 0.0195);
    EXPECT_NEAR(expected, 0.408, 0.001);
    for (const int view : {0, 1}) {
        SCOPED_TRACE(view == 0 ? "across the source plane" : "across the detector plane");
        for (const double t : transmission(folder / "projections", view)) {
            ASSERT_NEAR(t, expected, 1e-4);
        }
    }
}
