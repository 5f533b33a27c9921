#pragma once

// The photon source of the Monte Carlo engine: a point that emits photons uniformly in solid angle into a
// cone of given half-angle, with energies drawn from a tabulated spectrum. At the start of every pass it
// overwrites all photons of the stack, on the CPU (OpenMP) or the GPU (one thread per photon), with the
// same draws in the same order on both paths.

#include "MCS/processes/ParticleBuilder.h"
#include "MCS/sources/ConeBeamSampling.h"

#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>

#include <memory>
#include <string>
#include <vector>

class ConeBeamSource {
public:
    using Spectrum = ConeBeamSpectrum;

    ConeBeamSource();
    ~ConeBeamSource();
    ConeBeamSource(const ConeBeamSource&) = delete;
    ConeBeamSource& operator=(const ConeBeamSource&) = delete;

    void set_position(float x, float y, float z);
    // Rotation angles in radians about x, y and z; with all three 0 the cone axis is +x.
    void set_direction(float ax, float ay, float az);
    void set_aperture(double halfAngle); // radians
    void set_id(int id);
    void set_name(const std::string& name);

    // Energies in eV, fluxes in any unit (only their ratios matter). An empty table or tables of different
    // lengths raise std::runtime_error; fluxes that are negative, not finite or all zero raise
    // std::invalid_argument. On failure the previous table stays.
    void set_energySpectrum(const std::vector<float>& energies, const std::vector<float>& fluxes);

    // R = Rx(direction.x) * Ry(direction.y) * Rz(direction.z); a direction v of the source frame is R * v,
    // and the first column is the cone axis.
    glm::mat3 get_rotation_matrix() const;

    void cpu_generate_primaries(const std::shared_ptr<ParticleBuilder>& builder);
    // Uploads the table on first use (and after every change), then runs one thread per photon in blocks of
    // blockSize threads. A pass of no photons does nothing on either path.
    void gpu_generate_primaries(std::shared_ptr<ParticleBuilder> builder, unsigned blockSize);

    glm::vec3 position{0.0f, 0.0f, 0.0f};
    glm::vec3 direction{0.0f, 0.0f, 0.0f};
    double aperture = 458.3662109375; // only its cosine is used
    int id = 0;
    // The scene object the photons start in: the innermost one holding the source point (0, the world box,
    // unless the source lies inside a sample object).
    unsigned volume = 0;
    std::string name = "Source01";
    Spectrum spectrum;   // host table
    Spectrum d_spectrum; // device copy, made on demand

private:
    float oneMinusCosAperture() const;
    // The GPU side (ConeBeamSourceKernels.cu); without GPU support the launch raises and nothing is released.
    void launchPrimaries(ParticleBuilder& builder, unsigned blockSize);
    void uploadSpectrum();
    void releaseDeviceSpectrum() noexcept;

    std::vector<float> energies_;
    std::vector<float> cdf_;
};
