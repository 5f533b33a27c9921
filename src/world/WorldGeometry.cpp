// Acquisition geometry of a World: effective pixel sizes, the automatic reconstruction volume, the scatter
// blur, the projection and scene matrices of every angle and the Monte Carlo scaling.

#include "world/World.h"

#include "core/ErrorReporting.h"
#include "core/Logger.h"
#include "world/FilteredFluxProvider.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

constexpr double degreesToRadians = 0.017453292519943295;
constexpr double twoPi = 6.283185307179586;

// Full width at half maximum of the widest automatic scatter blur per metre of rotation-axis-to-detector
// distance, and the FWHM of a Gaussian in standard deviations.
constexpr double scatterFwhmPerDistance = 1.533;
constexpr double fwhmPerSigma = 2.355;
// The automatic scatter blur averages the Monte Carlo's counting noise down to this fraction of the open
// beam where the scatter is as bright as the open beam (less where it is fainter).
constexpr double scatterNoiseOfOpenBeam = 0.01;
constexpr double pi = 3.141592653589793;

const char* const inconsistentMatrices = "Inconsistent scene tranformation matrices and projection matrices numbers.";

std::string numberText(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// Below World::parallelRaysLimit of the source-detector distance, on both axes, the detector sees the sample under
// so small an angle that the rays are taken as parallel. Compared in double, as its single-precision value.
bool isOrthographic(const World& world, double pixelX, double pixelY, float distance) {
    // The height test only runs once the width test passed.
    return world.width * pixelX / distance < World::parallelRaysLimit &&
           world.height * pixelY / distance < World::parallelRaysLimit;
}

// Parallel rays magnified by the magnification at the rotation axis; the view moves the detector plane to
// z = 0.
void orthographicCore(const World& world, float distance, glm::dmat4& core, glm::dmat4& view) {
    const double magnification = static_cast<float>(distance / world.d0);
    core = glm::dmat4(1.0);
    core[0][0] = magnification;
    core[1][1] = magnification;
    view = glm::lookAt(glm::dvec3(0.0, 0.0, world.d1), glm::dvec3(0.0, 0.0, world.d1 - 1.0), glm::dvec3(0.0, 1.0, 0.0));
}

// A pinhole at the source: w = (z + d0) / D, so that dividing by w scales x and y by D / (z + d0). The view
// moves the source to the origin.
void perspectiveCore(const World& world, float distance, glm::dmat4& core, glm::dmat4& view) {
    core = glm::dmat4(1.0);
    core[2][3] = 1.0 / distance;
    core[3][2] = -1.0;
    core[3][3] = 0.0;
    view =
        glm::lookAt(glm::dvec3(0.0, 0.0, -world.d0), glm::dvec3(0.0, 0.0, -world.d0 - 1.0), glm::dvec3(0.0, 1.0, 0.0));
}

// The focal spot moved by (sx, sy) in its plane: the cone's rays start there, so a point p of the plane through
// the rotation axis lands at M·p + (1 − M)·s on the detector, which does not move. In perspective the view
// moves the source to the origin and the projected point moves back by s; parallel rays carry the shift of
// their plane, (1 − M)·s.
glm::dmat4 spotOffset(double x, double y) {
    return glm::translate(glm::dmat4(1.0), glm::dvec3(x, y, 0.0));
}

enum class Rays { AsTheWorldTakesThem, Cone };

// Scene point -> homogeneous pixel coordinates, pixel centres at whole numbers, (0, 0) the first pixel.
glm::dmat4 generatedProjection(const World& world, Rays rays = Rays::AsTheWorldTakesThem) {
    const double sourceDetector = world.d0 + world.d1;
    const float distance = static_cast<float>(sourceDetector);
    const double pixelX = world.getEffectivePixelSizeX();
    const double pixelY = world.getEffectivePixelSizeY();

    const double spotX = world.source.pos_x;
    const double spotY = world.source.pos_y;
    glm::dmat4 core;
    glm::dmat4 view;
    const bool parallel = rays == Rays::AsTheWorldTakesThem && isOrthographic(world, pixelX, pixelY, distance);
    if (rays == Rays::AsTheWorldTakesThem) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
            << (parallel ? "Ortho projection" : "Perspective projection");
    }
    if (parallel) {
        orthographicCore(world, distance, core, view);
        const double shift = 1.0 - core[0][0];
        core = spotOffset(shift * spotX, shift * spotY) * core;
    } else {
        perspectiveCore(world, distance, core, view);
        core = spotOffset(spotX, spotY) * core * spotOffset(-spotX, -spotY);
    }

    const glm::dmat4 toPixels = glm::scale(glm::dmat4(1.0), glm::dvec3(1.0 / pixelX, 1.0 / pixelY, 1.0));
    const float centreX = static_cast<float>(world.width - 1) * 0.5f;
    const float centreY = static_cast<float>(world.height - 1) * 0.5f;
    const glm::dmat4 toCentre = glm::translate(glm::dmat4(1.0), glm::dvec3(centreX, centreY, 0.0));
    return toCentre * toPixels * core * view;
}

std::vector<glm::dmat4> generatedSceneRotations(const World& world) {
    std::vector<glm::dmat4> rotations;
    for (int i = 0; i < world.n; ++i) {
        const double angle = World::viewAngle(world.startingAngle, world.angleRange, world.n, i);
        rotations.push_back(glm::rotate(glm::dmat4(1.0), angle, glm::dvec3(0.0, 1.0, 0.0)));
    }
    return rotations;
}

} // namespace

double World::startWithinTurn(double startingAngle) {
    return std::fmod(startingAngle, 360.0);
}

// Both terms are reduced by whole turns before they are added, so that no size of start or arc costs the angle its
// digits: 1e17 + 120 degrees is an angle of the turn known to a few degrees at best, whereas the remainder of a
// double by a whole number of degrees is exact. The arc's term is (i x angleRange modulo 360 n) / n, with the
// product's rounding error (fma) carried, so that the step of a long arc keeps its place. A start within a turn
// and an arc of at most a turn (every usual scan) give the plain sum's double.
double World::viewDegrees(double startingAngle, double angleRange, int n, int i) {
    const double views = n;
    const double product = i * angleRange;
    const double productError = std::fma(static_cast<double>(i), angleRange, -product);
    const double arc = (std::fmod(product, 360.0 * views) + productError) / views;
    return startWithinTurn(startingAngle) + arc;
}

double World::viewAngle(double startingAngle, double angleRange, int n, int i) {
    return viewDegrees(startingAngle, angleRange, n, i) * degreesToRadians;
}

double World::getEffectivePixelSizeX() const {
    const Lens& lens = detector.lens;
    return lens.directCoupling ? detector.screen.pixelSize_X : detector.screen.pixelSize_X / lens.magnification;
}

double World::getEffectivePixelSizeY() const {
    const Lens& lens = detector.lens;
    return lens.directCoupling ? detector.screen.pixelSize_Y : detector.screen.pixelSize_Y / lens.magnification;
}

double World::getPixelSizeAtRotationAxis() const {
    return getEffectivePixelSizeX() * d0 / (d0 + d1);
}

void World::updateAutoGeometry() {
    if (!autoGeomConfig) {
        return;
    }
    const double toRotationAxis = d0 / (d0 + d1);
    voxelSize_x = static_cast<float>(getEffectivePixelSizeX() * toRotationAxis);
    voxelSize_y = voxelSize_x;
    voxelSize_z = static_cast<float>(getEffectivePixelSizeY() * toRotationAxis);
    volumeSize_x = width;
    volumeSize_y = width;
    volumeSize_z = height;
    volumePos_x = 0.0f;
    volumePos_y = 0.0f;
    volumePos_z = 0.0f;
    rotationAxis = 0.0f;
}

// The Monte Carlo source spreads its photons over the cone through the detector's corners, so a pixel of
// an open beam receives n = N · (pixel area) / (area of the disc through the corners) of them. A Gaussian
// blur of standard deviation σ pixels averages the counting noise of about 4π σ² pixels: the noise of a
// scatter image as bright as the open beam falls to ε of it at σ = 1 / (ε √(4π n)). More photons give a
// narrower blur, so the merged scatter converges to the unblurred one. Too few photons are given the
// geometric width of 1.533 × d1 (full width) halved, beyond which the blur would only flatten the scatter.
double World::getScatterBlur() const {
    if (!monteCarlo.autoScatterBlur) {
        return monteCarlo.scatterBlur;
    }
    const double geometric = ((scatterFwhmPerDistance * d1) / fwhmPerSigma) * 0.5;
    const double px = getEffectivePixelSizeX();
    const double py = getEffectivePixelSizeY();
    const double fieldX = width * px;
    const double fieldY = height * py;
    const double photonsPerPixel =
        static_cast<double>(monteCarlo.Nparticles) * px * py / (pi / 4.0 * (fieldX * fieldX + fieldY * fieldY));
    if (!(photonsPerPixel > 0.0) || !std::isfinite(photonsPerPixel)) {
        return geometric;
    }
    const double statistical = px / (scatterNoiseOfOpenBeam * std::sqrt(4.0 * pi * photonsPerPixel));
    return std::min(geometric, statistical);
}

AcquisitionMatrices World::getProjectionMatrices() const {
    AcquisitionMatrices matrices;
    if (!projectionMatrices.empty()) {
        matrices.projections = projectionMatrices;
    } else if (n > 0) {
        matrices.projections.assign(static_cast<std::size_t>(n), generatedProjection(*this));
    }
    matrices.transformations = transformationMatrices.empty() ? generatedSceneRotations(*this) : transformationMatrices;

    if (matrices.transformations.size() != matrices.projections.size()) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::fatal) << inconsistentMatrices;
        THROW_WITH_STACKTRACE(std::invalid_argument, inconsistentMatrices);
    }

    matrices.inverseProjections.reserve(matrices.projections.size());
    for (const glm::dmat4& projection : matrices.projections) {
        matrices.inverseProjections.push_back(glm::inverse(projection));
    }
    return matrices;
}

std::optional<glm::dmat4> World::getConeProjection() const {
    const auto distance = static_cast<float>(d0 + d1);
    const double pixelX = getEffectivePixelSizeX();
    const double pixelY = getEffectivePixelSizeY();
    if (!projectionMatrices.empty() || !isOrthographic(*this, pixelX, pixelY, distance)) {
        return std::nullopt;
    }
    return generatedProjection(*this, Rays::Cone);
}

double World::getMonteCarloConeHalfAngle() const {
    // The farthest corner from the spot's foot on the detector plane.
    const double halfWidth = width * getEffectivePixelSizeX() * 0.5 + std::fabs(source.pos_x);
    const double halfHeight = height * getEffectivePixelSizeY() * 0.5 + std::fabs(source.pos_y);
    return std::atan(std::sqrt(halfWidth * halfWidth + halfHeight * halfHeight) / (d0 + d1));
}

double World::getMonteCarloScaling(long nParticles) const {
    const long long particles = nParticles < 0 ? monteCarlo.Nparticles : nParticles;
    if (!monteCarlo.autoScaling) {
        return monteCarlo.scaling;
    }

    const double pixelX = getEffectivePixelSizeX();
    const double pixelY = getEffectivePixelSizeY();
    // Checked before the flux, which may cost a whole spectrum computation.
    if (particles <= 0) {
        THROW_WITH_STACKTRACE(std::invalid_argument,
                              "The Monte Carlo scaling needs a positive number of photons, not " +
                                  std::to_string(particles) + ".");
    }
    if (!(pixelX > 0) || !(pixelY > 0)) {
        THROW_WITH_STACKTRACE(std::invalid_argument,
                              "The Monte Carlo scaling needs a positive effective pixel size, not " +
                                  numberText(pixelX) + " x " + numberText(pixelY) + " m.");
    }

    const double flux = filteredFluxPerPixel < 0 ? providedFilteredFlux(*this) : filteredFluxPerPixel;
    if (!std::isfinite(flux)) {
        THROW_WITH_STACKTRACE(std::invalid_argument,
                              "The Monte Carlo scaling needs a finite filtered flux per pixel, not " +
                                  numberText(flux) + ".");
    }

    // The photons are emitted evenly into the cone that reaches the detector corners, of half-angle t.
    const double distance = d0 + d1;
    const double cosHalfAngle = std::cos(getMonteCarloConeHalfAngle());
    const double primariesPerPixel =
        pixelY * pixelX * static_cast<double>(particles) / (twoPi * distance * distance * (1.0 - cosHalfAngle));
    return flux / primariesPerPixel;
}
