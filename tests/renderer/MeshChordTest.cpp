// Path lengths of the mesh projection against chords computed independently from the pixel rays.

#include "ViewFixtures.h"

#include "renderer/MeshProjection.h"
#include "renderer/ProjectionScreen.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

struct ChordCase {
    std::string mesh;
    bool perspective;
    double rotationY; // radians, the scan's rotation of the scene
    double rotationX; // radians, the object's own rotation
};

std::ostream& operator<<(std::ostream& out, const ChordCase& c) {
    return out << c.mesh << (c.perspective ? " cone" : " parallel") << " rotY " << c.rotationY << " rotX "
               << c.rotationX;
}

class MeshChord : public ::testing::TestWithParam<ChordCase> {};

} // namespace

TEST_P(MeshChord, MatchesTheChordOfEveryPixelRayAwayFromSilhouettes) {
    const ChordCase& c = GetParam();
    const Mesh mesh = resourceMesh(c.mesh);
    // The object spans about 450 pixels, as in a real scan; the short distances keep the single-precision
    // distances (measured from a point behind the source or on the detector) fine enough for 1e-4.
    const int size = 512;
    const TestView view =
        c.perspective ? coneBeamView(0.02, 0.02, size, size, 4.4e-6) : parallelBeamView(1.0, 0.05, size, size, 2.2e-6);
    const glm::mat4 scene = glm::rotate(glm::mat4(1.0f), static_cast<float>(c.rotationY), glm::vec3(0, 1, 0));
    const glm::mat4 model(glm::rotate(placement(0.001), c.rotationX, glm::dvec3(1, 0, 0)));

    ProjectedComponent component;
    component.body.meshes = {&mesh};
    component.body.model = model;
    component.body.density = 1000;
    std::vector<ProjectionScreen> screens;
    screens.emplace_back(size, size);
    projectObjects({component}, scene, view.projection, screens, 4);

    const ConvexSolid solid(mesh, glm::dmat4(scene) * glm::dmat4(model));
    const auto chordAt = [&](int x, int y) {
        glm::dvec3 origin, direction;
        view.pixelRay(x, y, origin, direction);
        return solid.chord(origin, direction);
    };
    int compared = 0;
    for (int y = 3; y < size; y += 16) {
        for (int x = 5; x < size; x += 16) {
            const double expected = chordAt(x, y);
            const float got = screens[0].values[static_cast<std::size_t>(x + y * size)];
            if (expected == 0) {
                EXPECT_EQ(got, 0.0f) << "pixel " << x << ", " << y;
                continue;
            }
            // Away from silhouettes: the ray and its neighbours one pixel away all cross the object well.
            bool inner = expected > 0.2e-3;
            for (const auto& [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) {
                inner = inner && chordAt(x + dx, y + dy) > 0.2e-3;
            }
            if (!inner) {
                continue;
            }
            ++compared;
            EXPECT_NEAR(got / expected, 1.0, 1e-4)
                << "pixel " << x << ", " << y << ": " << got << " m, expected " << expected << " m";
        }
    }
    EXPECT_GT(compared, 300);
}

INSTANTIATE_TEST_SUITE_P(
    ResourceMeshes, MeshChord,
    ::testing::Values(ChordCase{"sphere_d1mm.stl", true, 0.0, 0.0}, ChordCase{"sphere_d1mm.stl", false, 0.3, 0.0},
                      ChordCase{"cube_1mm.stl", true, 0.0, 0.0}, ChordCase{"cube_1mm.stl", false, 0.0, 0.0},
                      ChordCase{"cube_1mm.stl", false, 0.5, 0.3}, ChordCase{"cube_1mm.stl", true, 0.5, 0.3}));

// A thin slab far from the source, as a lab source or a synchrotron sees a sample: 30 µm of plastic whose path
// lengths the phase turns into transmission at a fraction of a nanometre (a phase of 1e-3 rad is 0.3 nm of
// PMMA at 30 keV). The slab is tilted so that its faces cross the rays obliquely, and spans the detector. Every
// ray's path length must be its chord to within a few picometres (single precision keeps 30 µm to 4 pm), wherever the
// pixel lies: single-precision distances from a point a metre away would be off by some 1e-8 m, varying from pixel to
// pixel.
TEST(MeshChord, AThinSlabFarFromTheSourceKeepsItsChordsToAFewPicometres) {
    struct SlabCase {
        std::string name;
        TestView view;
    };
    const SlabCase cases[] = {
        {"cone beam, 0.1 m to the sample and 0.6 m beyond", coneBeamView(0.1, 0.6, 256, 256, 1e-6)},
        {"cone beam, 0.05 m to the sample and 0.8 m beyond", coneBeamView(0.05, 0.8, 256, 256, 1e-6)},
        {"parallel beam, 0.2 m to the detector", parallelBeamView(1.0, 0.2, 256, 256, 1e-6)},
    };
    const Mesh cube = resourceMesh("cube_1mm.stl");
    for (const SlabCase& c : cases) {
        SCOPED_TRACE(c.name);
        const glm::dmat4 model =
            glm::rotate(glm::scale(glm::dmat4(1.0), glm::dvec3(6e-4, 6e-4, 3e-5)), 0.3, glm::dvec3(1, 0, 0));
        ProjectedComponent component;
        component.body.meshes = {&cube};
        component.body.model = glm::mat4(model);
        component.body.density = 1000;
        std::vector<ProjectionScreen> screens;
        screens.emplace_back(c.view.width, c.view.height);
        projectObjects({component}, glm::mat4(1.0f), c.view.projection, screens, 1);

        const ConvexSolid solid(cube, glm::dmat4(component.body.model));
        double largest = 0;
        for (int y = 0; y < c.view.height; ++y) {
            for (int x = 0; x < c.view.width; ++x) {
                glm::dvec3 origin, direction;
                c.view.pixelRay(x, y, origin, direction);
                const double expected = solid.chord(origin, direction);
                ASSERT_GT(expected, 30e-6) << "every ray crosses the slab";
                const float got = screens[0].values[static_cast<std::size_t>(x + y * c.view.width)];
                largest = std::max(largest, std::fabs(got - expected));
            }
        }
        EXPECT_LT(largest, 2e-11) << "m, the largest difference from the chords";
    }
}

// Triangles seen nearly edge-on: the end caps of a copper cylinder 1 mm across and 5 mm long, 0.1 m from the source,
// each cap a fan of slivers a few thousandths of a pixel high on the detector, which the rows where the caps are seen
// cross; and a wire 14 mm long whose side, 1° a facet, runs along a column at its silhouette. The coverage rounds the
// triangles' corners to 1/32 of a pixel, so a pixel's length is that of its centre ray through the same tessellated
// mesh, or of a ray that rounding away: within the chords of the rays 1/32 of a pixel about its centre. Hits placed
// from screen-space weights were once off by up to 0.15 mm (T 0.82 for 0.658 at 60 keV) on the caps' rows.
TEST(MeshChord, EveryPixelReadsTheChordOfItsCentreRayToWithinTheCoveragesRounding) {
    struct EdgeOnCase {
        const char* name;
        TestView view;
        glm::dvec3 scale;
        glm::dvec3 centre;
        double turn; // about x, radians
    };
    const EdgeOnCase cases[] = {
        {"a cylinder's end caps, cone beam",
         coneBeamView(0.1, 0.4, 256, 256, 1.5e-4),
         {1e-3, 5e-3, 1e-3},
         {4e-4, 0.0, 0.0},
         0.0},
        {"a wire seen along its length, cone beam",
         coneBeamView(0.25, 0.25, 256, 256, 1.5e-4),
         {1e-3, 14e-3, 1e-3},
         {-3e-3, 0.0, 0.0},
         0.0},
        {"a cylinder's end caps tilted, parallel beam",
         parallelBeamView(5.0, 0.4, 256, 256, 1.5e-4),
         {1e-3, 5e-3, 1e-3},
         {4e-4, 0.0, 0.0},
         0.002},
    };
    const Mesh cylinder = resourceMesh("cylinder_1mm.stl");
    for (const EdgeOnCase& c : cases) {
        SCOPED_TRACE(c.name);
        const glm::dmat4 model =
            glm::scale(glm::rotate(glm::translate(glm::dmat4(1.0), c.centre), c.turn, glm::dvec3(1, 0, 0)), c.scale);
        ProjectedComponent component;
        component.body.meshes = {&cylinder};
        component.body.model = glm::mat4(model);
        component.body.density = 8960;
        std::vector<ProjectionScreen> screens;
        screens.emplace_back(c.view.width, c.view.height);
        projectObjects({component}, glm::mat4(1.0f), c.view.projection, screens, 2);

        const ConvexSolid solid(cylinder, glm::dmat4(component.body.model));
        const auto chordAt = [&](double x, double y) {
            glm::dvec3 origin, direction;
            c.view.pixelRay(x, y, origin, direction);
            return solid.chord(origin, direction);
        };
        const double step = 1.0 / 32.0;
        int off = 0;
        double worst = 0.0;
        for (int y = 0; y < c.view.height; ++y) {
            for (int x = 0; x < c.view.width; ++x) {
                const double got = screens[0].values[static_cast<std::size_t>(x + y * c.view.width)];
                double low = chordAt(x, y);
                double high = low;
                if (std::fabs(got - low) <= 1e-9) {
                    continue; // its own ray's chord
                }
                for (const double dx : {-step, 0.0, step}) {
                    for (const double dy : {-step, 0.0, step}) {
                        const double chord = chordAt(x + dx, y + dy);
                        low = std::min(low, chord);
                        high = std::max(high, chord);
                    }
                }
                const double beyond = std::max(low - got, got - high);
                if (beyond > 1e-9) {
                    ++off;
                    worst = std::max(worst, beyond);
                }
            }
        }
        EXPECT_EQ(off, 0) << "pixels, off by up to " << worst << " m past their rays' chords";
    }
}
