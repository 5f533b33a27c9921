/*
 * Holds the pose, aperture and energy table of a cone-beam source and fills a builder's particles
 * with primary photons, in an OpenMP loop or through a GPU launch. The spectrum setter turns
 * fluxes into a cumulative table, which each photon inverts with one uniform draw. The member
 * spectrum only points into energies_ and cdf_, so all three must change together, and the device
 * copy is released with them. The CPU pass derives its rotation and cone constant when it starts,
 * so earlier setter calls take effect then.
 */
#include "MCS/sources/ConeBeamSource.h"

#include "core/ErrorReporting.h"
#include "core/GpuSupport.h"
#include "core/ThreadTeam.h"

#include <boost/throw_exception.hpp>

#include <cmath>
#include <stdexcept>

namespace {

// Fluxes from which no cumulative table can be built: the name of the fault, or null when they are usable.
const char* unusableFluxes(const std::vector<float>& fluxes) {
    double total = 0.0;
    for (float flux : fluxes) {
        // Has to be tested explicitly: a NaN compares false with 0 and would pass the sign test
        // below.
        if (!std::isfinite(flux)) {
            return "a flux is not finite";
        }
        if (flux < 0.0f) {
            return "a flux is negative";
        }
        total += flux;
    }
    return total > 0.0 ? nullptr : "the fluxes sum to zero";
}

} // namespace

// Starts with a single 0.06 MeV line whose cumulative value is 1, so every draw selects it until a
// spectrum is set.
ConeBeamSource::ConeBeamSource() : energies_{0.06f}, cdf_{1.0f} {
    spectrum.energies = energies_.data();
    spectrum.cdf = cdf_.data();
    spectrum.size = 1;
}

ConeBeamSource::~ConeBeamSource() {
    releaseDeviceSpectrum();
}

void ConeBeamSource::set_position(float x, float y, float z) {
    position = glm::vec3(x, y, z);
}

void ConeBeamSource::set_direction(float ax, float ay, float az) {
    direction = glm::vec3(ax, ay, az);
}

void ConeBeamSource::set_aperture(double halfAngle) {
    aperture = halfAngle;
}

void ConeBeamSource::set_id(int value) {
    id = value;
}

void ConeBeamSource::set_name(const std::string& value) {
    name = value;
}

// Takes energies in eV. All checks come before the first member changes, so rejected input leaves
// the previous spectrum in place.
void ConeBeamSource::set_energySpectrum(const std::vector<float>& energies, const std::vector<float>& fluxes) {
    if (energies.empty()) {
        BOOST_THROW_EXCEPTION(std::runtime_error("ERROR in set_energySpectrum. Spectrum has size 0."));
    }
    if (energies.size() != fluxes.size()) {
        BOOST_THROW_EXCEPTION(
            std::runtime_error("ERROR in set_energySpectrum. Energies and fluxes vectors have diffrent sizes."));
    }
    // Such fluxes would make every cumulative value NaN, and every photon would take the first energy.
    if (const char* fault = unusableFluxes(fluxes)) {
        BOOST_THROW_EXCEPTION(std::invalid_argument(std::string("ERROR in set_energySpectrum. ") + fault + "."));
    }

    std::vector<float> megaElectronVolts(energies.size());
    std::vector<float> cdf(energies.size());
    double total = 0.0;
    // Fluxes 1 and 3 give running sums 1 and 4, then 0.25 and 1 after the division: a draw of 0.2
    // picks the first energy, 0.5 the second.
    for (std::size_t i = 0; i < energies.size(); ++i) {
        megaElectronVolts[i] = static_cast<float>(energies[i] * 1e-6);
        total += fluxes[i];
        cdf[i] = static_cast<float>(total);
    }
    for (float& value : cdf) {
        value = static_cast<float>(value / total);
    }

    energies_ = std::move(megaElectronVolts);
    cdf_ = std::move(cdf);
    // The moves replaced the vectors' buffers, so the old pointers are stale and must be taken
    // again.
    spectrum.energies = energies_.data();
    spectrum.cdf = cdf_.data();
    spectrum.size = static_cast<std::uint32_t>(energies_.size());
    releaseDeviceSpectrum(); // the next GPU pass uploads the new table
}

glm::mat3 ConeBeamSource::get_rotation_matrix() const {
    const float cx = std::cos(direction.x), sx = std::sin(direction.x);
    const float cy = std::cos(direction.y), sy = std::sin(direction.y);
    const float cz = std::cos(direction.z), sz = std::sin(direction.z);
    // glm matrices are built column by column.
    const glm::mat3 rx(1.0f, 0.0f, 0.0f, 0.0f, cx, sx, 0.0f, -sx, cx);
    const glm::mat3 ry(cy, 0.0f, -sy, 0.0f, 1.0f, 0.0f, sy, 0.0f, cy);
    const glm::mat3 rz(cz, sz, 0.0f, -sz, cz, 0.0f, 0.0f, 0.0f, 1.0f);
    // Applied to a vector, this turns it about z first, then y, then x, by angles in radians.
    // Direction (0, 0, pi/2) sends the cone axis (1, 0, 0) to (0, 1, 0).
    return rx * ry * rz;
}

float ConeBeamSource::oneMinusCosAperture() const {
    // Subtracted in double before narrowing: a half-angle of 0.001 gives about 5e-7, only some
    // eight float steps below 1.
    return static_cast<float>(1.0 - std::cos(aperture));
}

void ConeBeamSource::cpu_generate_primaries(const std::shared_ptr<ParticleBuilder>& builder) {
    // With no entries the generator would clamp its index to -1 and read before the table.
    if (spectrum.size == 0) {
        BOOST_THROW_EXCEPTION(std::runtime_error("ERROR in gpu_generate_primaries. No spectrum set."));
    }
    const glm::mat3 rotation = get_rotation_matrix();
    const float oneMinusCos = oneMinusCosAperture();
    Particle* particles = builder->particles;
    KissState* states = builder->states;
    const long count = builder->nb_particles;
#pragma omp parallel for num_threads(defaultTeamSize())
    // Photon i draws only from states[i], so the result does not depend on the number of threads.
    for (long i = 0; i < count; ++i) {
        cone_beam_source_primary_generator(particles[i], states[i], position, rotation, oneMinusCos, spectrum, volume);
    }
}

void ConeBeamSource::gpu_generate_primaries(std::shared_ptr<ParticleBuilder> builder, unsigned blockSize) {
    if (spectrum.size == 0) {
        THROW_WITH_STACKTRACE(std::runtime_error, "ERROR in gpu_generate_primaries. No spectrum set.");
    }
    // No photons would make a grid of zero blocks, which is a launch error: such a pass does nothing.
    if (builder->nb_particles == 0) {
        return;
    }
    if (blockSize == 0) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "ERROR in gpu_generate_primaries. Block size is 0.");
    }
    launchPrimaries(*builder, blockSize);
}

#if !defined(QUILLON_WITH_CUDA)

// Reached only after the caller's checks, so a pass of zero photons returns normally even in a
// build without CUDA.
void ConeBeamSource::launchPrimaries(ParticleBuilder&, unsigned) {
    THROW_WITH_STACKTRACE(std::runtime_error, "No GPU primaries: " + gpuUnavailableReason());
}

void ConeBeamSource::uploadSpectrum() {}

void ConeBeamSource::releaseDeviceSpectrum() noexcept {}

#endif
