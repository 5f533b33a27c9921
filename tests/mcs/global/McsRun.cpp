/*
 * Assembles complete photon runs for tests, together with the shapes placed in them and the sums
 * read from their results. The constructor turns a RunSetup into spectrum, world box, source,
 * detector and table parameters. The caller then registers materials and adds sample objects,
 * calls finish() once, and calls pass() for each run. That order matters because finish() builds
 * the tables and uploads the objects from what the builder holds by then. The mesh helpers return
 * flat vertex lists in which three consecutive entries form a triangle.
 */
#include "McsRun.h"

#include "MCS/geometry/Meshed.h"
#include "renderer/Spectrum.h"
#include "support/TorusMesh.h"
#include "world/CompositeMaterial.h"
#include "world/PeriodicTable.h"
#include "world/World.h"

#include <glm/gtc/constants.hpp>

#include <cmath>

namespace mcsrun {

namespace {

void loadPeriodicTable() {
    // The static's initialiser runs on the first call only, so the runs of one process share a
    // single load.
    static const bool loaded = [] {
        PeriodicTable::getInstance(false).load(QUILLON_RESOURCES_DIR);
        return true;
    }();
    (void)loaded;
}

} // namespace

RunSetup largeFieldSetup(double energy, unsigned photons) {
    RunSetup s;
    s.sourceObject = 1.0;
    s.objectDetector = 0.5;
    s.pixels = 64;
    s.pixelSize = 5e-3f;
    s.energy = energy;
    // The detector is 64 x 5 mm = 0.32 m wide, so a corner lies 0.16 x sqrt(2) = 0.226 m off the
    // axis, seen from 1.5 m away: about 0.15 rad. The literals repeat the distances and pixel
    // sizes above and must change with them.
    s.aperture = std::atan(0.16 * std::sqrt(2.0) / 1.5);
    s.photons = photons;
    s.threads = 3;
    return s;
}

std::shared_ptr<BaseObject> box(glm::vec3 centre, glm::vec3 halfEdges, bool detector) {
    auto object = makeObject<Aabb>(false);
    object->position = centre;
    // The bounds are relative to the position, so the half-edges serve directly.
    object->bounds_min = -halfEdges;
    object->bounds_max = halfEdges;
    object->is_detector = detector;
    return object;
}

std::vector<glm::vec3> boxVertices(glm::vec3 h) {
    // Bits 0, 1 and 2 of the index choose the positive side in x, y and z: corner 5 is (+x, -y,
    // +z).
    const auto corner = [&](int i) { return glm::vec3(i & 1 ? h.x : -h.x, i & 2 ? h.y : -h.y, i & 4 ? h.z : -h.z); };
    // Per face its four corners around it; each face split into two triangles.
    const int faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    std::vector<glm::vec3> v;
    for (const auto& f : faces) {
        // Both triangles share the diagonal from the first to the third corner, which covers the
        // face only if the four corners are listed in order around it.
        v.insert(v.end(), {corner(f[0]), corner(f[1]), corner(f[2]), corner(f[0]), corner(f[2]), corner(f[3])});
    }
    return v;
}

std::shared_ptr<BaseObject> boxOfKind(ObjectType kind, glm::vec3 centre, glm::vec3 halfEdges) {
    if (kind == ObjectType::Aabb) {
        return box(centre, halfEdges);
    }
    if (kind == ObjectType::Obb) {
        auto object = makeObject<Obb>(false);
        // A quarter turn about z, exact in floats: local x along world y, local y along world -x.
        object->rotation = glm::mat3(glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(-1.0f, 0.0f, 0.0f), glm::vec3(0.0f, 0.0f, 1.0f));
        // For a pure rotation the transpose is the inverse.
        object->inverse_rotation = glm::transpose(object->rotation);
        object->position = centre;
        // x and y are swapped to undo the quarter turn: half-edges (1, 2, 3) become (2, 1, 3)
        // locally, and local x then runs along world y, giving (1, 2, 3) again in the world.
        object->bounds_min = -glm::vec3(halfEdges.y, halfEdges.x, halfEdges.z);
        object->bounds_max = glm::vec3(halfEdges.y, halfEdges.x, halfEdges.z);
        return object;
    }
    // Any kind other than Aabb and Obb ends up here as a mesh. The triangles are set before the
    // octree is built over them.
    auto mesh = makeObject<Meshed>(false);
    mesh->setTriangles(boxVertices(halfEdges));
    mesh->rotation = glm::mat3(1.0f);
    mesh->inverse_rotation = glm::mat3(1.0f);
    mesh->position = centre;
    mesh->build_regular_octree(4, 4, 4);
    return mesh;
}

std::vector<glm::vec3> cylinderVertices(float radius, float height, int segments, int rings) {
    std::vector<glm::vec3> v;
    const float h = height / 2;
    const auto rim = [&](int s, float y) {
        // The modulo brings the last segment back to angle 0, so its vertices equal those of the
        // first bit for bit and the side closes without a gap.
        const float a = glm::two_pi<float>() * static_cast<float>(s % segments) / static_cast<float>(segments);
        return glm::vec3(radius * std::cos(a), y, radius * std::sin(a));
    };
    for (int s = 0; s < segments; ++s) {
        for (int r = 0; r < rings; ++r) {
            const float y0 = -h + height * static_cast<float>(r) / static_cast<float>(rings);
            // The same expression as the lower edge of the next ring, so neighbouring rings share
            // identical vertices.
            const float y1 = -h + height * static_cast<float>(r + 1) / static_cast<float>(rings);
            v.insert(v.end(), {rim(s, y0), rim(s + 1, y0), rim(s + 1, y1)});
            v.insert(v.end(), {rim(s, y0), rim(s + 1, y1), rim(s, y1)});
        }
        // The two fans run opposite ways round, so that by the right-hand rule both caps face into
        // the cylinder, as the side does.
        v.insert(v.end(), {glm::vec3(0.0f, -h, 0.0f), rim(s + 1, -h), rim(s, -h)});
        v.insert(v.end(), {glm::vec3(0.0f, h, 0.0f), rim(s, h), rim(s + 1, h)});
    }
    return v;
}

std::shared_ptr<BaseObject> cylinder(glm::vec3 centre, float radius, float height, int segments, int rings) {
    auto mesh = makeObject<Meshed>(false);
    mesh->setTriangles(cylinderVertices(radius, height, segments, rings));
    mesh->rotation = glm::mat3(1.0f);
    mesh->inverse_rotation = glm::mat3(1.0f);
    mesh->position = centre;
    mesh->build_regular_octree(8, 8, 8);
    return mesh;
}

std::vector<glm::vec3> torusVertices(float major, float minor, int around, int across) {
    std::vector<glm::vec3> v;
    appendTriangleVertices(*torusMesh(major, minor, around, across), v);
    return v;
}

std::shared_ptr<Meshed> torus(glm::vec3 centre, float major, float minor, int around, int across) {
    auto mesh = makeObject<Meshed>(false);
    // Vertices are scaled up by 1000 and the pose scales them down again: a major radius of 0.05 m
    // is stored as 50 and posed back to 0.05.
    mesh->setTriangles(torusVertices(1000.0f * major, 1000.0f * minor, around, across));
    mesh->rotation = glm::mat3(1e-3f);
    // With a scale in the matrix the transpose is no longer the inverse, so the factor 1000 is
    // given explicitly.
    mesh->inverse_rotation = glm::mat3(1e3f);
    mesh->position = centre;
    return mesh;
}

double totalAttenuationPerMm(const PhotonCrossSectionTable& t, unsigned material, float E) {
    // The bin depends on the energy alone, so one lookup serves all three processes.
    const unsigned bin = get_CS_bin(t, E);
    // Widening the first term makes the whole sum run in double.
    return static_cast<double>(get_CS_from_table(t.E_bins, t.Compton_CS, E, bin, material, t.nb_bins)) +
           get_CS_from_table(t.E_bins, t.Photoelectric_CS, E, bin, material, t.nb_bins) +
           get_CS_from_table(t.E_bins, t.Rayleigh_CS, E, bin, material, t.nb_bins);
}

double imageSum(const std::vector<float>& image) {
    // Summed in double, since a float total would lose small pixel values once it has grown large.
    double sum = 0;
    for (const float v : image) {
        sum += v;
    }
    return sum;
}

double centreSum(const std::vector<float>& image, int pixels, int halfWidth) {
    double sum = 0.0;
    // The upper limit is exclusive: 64 pixels and a half-width of 4 cover 28 to 35, eight per
    // side. The image is square and stored row by row, and the half-width must not exceed half its
    // side.
    for (int y = pixels / 2 - halfWidth; y < pixels / 2 + halfWidth; ++y) {
        for (int x = pixels / 2 - halfWidth; x < pixels / 2 + halfWidth; ++x) {
            sum += image[static_cast<std::size_t>(x + pixels * y)];
        }
    }
    return sum;
}

Detected countDetected(const ParticleBuilder& stack, float centreHalfWidth) {
    Detected d;
    for (unsigned i = 0; i < stack.nb_particles; ++i) {
        const Particle& p = stack.particles[i];
        if (p.status != PARTICLE_DETECTED) {
            continue;
        }
        // The strict comparison is what makes a half-width of 0 count nothing, even for a photon
        // exactly on the axis.
        const bool centre = std::abs(p.pos.x) < centreHalfWidth && std::abs(p.pos.y) < centreHalfWidth;
        (p.nb_scattering == 0 ? d.direct : d.scattered) += 1;
        (p.nb_scattering == 0 ? d.centreDirect : d.centreScattered) += centre ? 1 : 0;
    }
    return d;
}

SimulationRun::SimulationRun(const RunSetup& s) : setup(s) {
    // Comes first because the filter and the materials refer to elements by symbol or formula.
    loadPeriodicTable();
    World world;
    world.setDirectories(QUILLON_RESOURCES_DIR, "");
    world.d0 = setup.sourceObject;
    world.d1 = setup.objectDetector;
    world.width = setup.pixels;
    world.height = setup.pixels;
    // A positive energy gives a line of zero width without filters; zero or a negative value
    // selects the tube behind its aluminium filter.
    if (setup.energy > 0) {
        world.source.type = 4;
        world.source.energy = setup.energy;
        world.source.sigmaEnergy = 0.0;
        world.filters.clear();
    } else {
        world.source.type = 1;
        world.source.voltage = setup.tubeVoltage;
        world.filters = {{"Al", 1e-3, 2699}};
    }
    Spectrum spectrum;
    spectrum.compute(world);
    energies = spectrum.energies;
    sourceSpectrum = spectrum.getFilteredSourceSpectrum();
    sensitivity = spectrum.getDetetorSensitivity();

    const float px = setup.pixelSize;
    const float W = static_cast<float>(setup.pixels) * px;
    const float d0 = static_cast<float>(setup.sourceObject);
    const float d1 = static_cast<float>(setup.objectDetector);
    // The box spans z from -d0 to d1: with 1 m and 0.5 m its centre is at -0.25 and its
    // half-length 0.75. The extra micrometre per edge keeps the source and the detector inside it
    // instead of on its surface.
    builder.addObject(
        box(glm::vec3(0.0f, 0.0f, (d1 - d0) / 2), glm::vec3(W + 1e-6f, W + 1e-6f, d0 + d1 + 1e-6f) / 2.0f), 0, -1,
        glm::vec3(1.0f), 0.9f);

    auto stack = std::make_shared<ParticleBuilder>();
    stack->init(setup.photons, setup.seed, setup.gpu);
    builder.setParticleBuilder(stack);
    builder.source = std::make_shared<ConeBeamSource>();
    builder.source->set_position(0.0f, 0.0f, -d0);
    builder.source->set_direction(0.0f, -glm::half_pi<float>(), 0.0f); // the cone axis along +z
    builder.source->set_aperture(setup.aperture);
    builder.source->set_energySpectrum(energies, sourceSpectrum);

    // One curve value per grid energy, each grid energy in the middle of its bin.
    detector = std::make_shared<FlatPanelDetector>();
    detector->use_gpu = setup.gpu;
    detector->nb_pixels_x = setup.pixels;
    detector->nb_pixels_y = setup.pixels;
    detector->pixel_size_x = px;
    detector->pixel_size_y = px;
    std::vector<float> curve(sensitivity.size());
    for (std::size_t i = 0; i < curve.size(); ++i) {
        // From counts per keV to counts per MeV.
        curve[i] = sensitivity[i] * 1000.0f;
    }
    // Assumes an evenly spaced grid of at least two energies. For 10, 20, ... 100 keV the step is
    // 10 and the curve spans 5 to 105 keV, ten bins centred on the ten energies.
    const float step = (energies.back() - energies.front()) / static_cast<float>(energies.size() - 1);
    detector->setSensitivityCurve(curve, energies.front() - step / 2, energies.back() + step / 2);
    detector->init();
    builder.detector = detector;

    builder.setUseGPU(setup.gpu);
    builder.addProcess(0);
    builder.addProcess(1);
    builder.addProcess(2);
    builder.h_parameters.cs_nb_bins = 1000;
    builder.h_parameters.cs_E_min = 0.01f;
    builder.h_parameters.cs_E_max = 1.0f;
    builder.h_parameters.max_scattering = setup.maxScattering;
    builder.resources_dir = QUILLON_RESOURCES_DIR;
    builder.nb_threads = setup.threads;
}

// The body runs before the members are destroyed, so the builder is still whole while its buffers
// are released.
SimulationRun::~SimulationRun() {
    builder.freeGpuObjects();
    builder.freeMaterialsTables();
    builder.freeGlobalParameters();
}

// To be called before finish(), which builds the tables from the registered materials.
int SimulationRun::water() {
    auto material = std::make_shared<CompositeMaterial>(false);
    material->setFormula("H2O");
    return builder.addMaterial(material, 1000.0f);
}

int SimulationRun::aluminium() {
    auto material = std::make_shared<CompositeMaterial>(false);
    material->setFormula("Al");
    return builder.addMaterial(material, 2699.0f);
}

void SimulationRun::finish() {
    const float half = static_cast<float>(setup.pixels) * setup.pixelSize / 2;
    // The detector is practically a plane, 1e-12 m thick. That is far below float resolution at z
    // = 0.5, so its two faces differ only in the box's local coordinates.
    detectorIndex = builder.addObject(
        box(glm::vec3(0.0f, 0.0f, static_cast<float>(setup.objectDetector)), glm::vec3(half, half, 5e-13f), true), 0,
        -1, glm::vec3(0.0f, 1.0f, 0.0f), 0.5f);
    builder.initSimulation();
    builder.copyParametersToGpu();
    builder.uploadObjects();
    detector->reset();
}

// Doesn't reset the detector itself; finish() does so once, before the first pass.
void SimulationRun::pass() {
    builder.run(nullptr);
}

} // namespace mcsrun
