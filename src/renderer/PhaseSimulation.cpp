#include "renderer/PhaseSimulation.h"

#include "core/Logger.h"
#include "renderer/WavePropagation.h"
#include "world/ImageType.h"
#include "world/World.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>

namespace {

// A component is propagated when twice its fringe exceeds the pixel width or height.
bool propagated(double fringe, double pixelSizeX, double pixelSizeY) {
    return 2.0 * fringe > pixelSizeX || 2.0 * fringe > pixelSizeY;
}

// A length in micrometres, three significant digits.
std::string micrometres(double metres) {
    std::ostringstream text;
    text << std::setprecision(3) << metres * 1e6 << " µm";
    return text.str();
}

} // namespace

double fresnelFringeSize(double d0, double d1, double wavelength) {
    return std::sqrt(wavelength * detectorGridPropagationDistance(d0, d1) * 3.0 * 0.25);
}

double fresnelZoneOnDetector(double d0, double d1, double wavelength) {
    return std::sqrt(wavelength * detectorGridPropagationDistance(d0, d1));
}

std::string unresolvedFringesWarning(const World& world, const std::vector<SpectrumComponent>& components) {
    const bool projections = world.n != 1 || world.imageType == PROJECTION_IMAGE;
    if (world.disablePhaseSim || !projections) {
        return {};
    }
    const double pixelX = world.getEffectivePixelSizeX();
    const double pixelY = world.getEffectivePixelSizeY();
    const SpectrumComponent* narrowest = nullptr;
    double zone = 0.0;
    for (const SpectrumComponent& component : components) {
        const double wavelength = component.wavelength;
        if (!propagated(fresnelFringeSize(world.d0, world.d1, wavelength), pixelX, pixelY)) {
            continue;
        }
        const double z = fresnelZoneOnDetector(world.d0, world.d1, wavelength);
        if (narrowest == nullptr || z < zone) {
            narrowest = &component;
            zone = z;
        }
    }
    if (narrowest == nullptr || zone >= 2.0 * std::max(pixelX, pixelY)) {
        return {};
    }
    // The energy is a sample of the spectrum, not its nominal line: a 20 keV line of some width is sampled up
    // to 20.25 keV, where the zone is narrowest. Say which sample it is.
    const bool highestSample =
        std::none_of(components.begin(), components.end(), [narrowest](const SpectrumComponent& component) {
            return component.averageEnergy > narrowest->averageEnergy;
        });
    std::ostringstream text;
    text << "The phase-contrast fringes are narrower than the pixels resolve: the first Fresnel zone on the "
            "detector, sqrt(lambda z_eff) M = "
         << micrometres(zone) << " at " << std::setprecision(4) << narrowest->averageEnergy / 1000.0 << " keV"
         << (highestSample ? " (the highest energy the spectrum is sampled at; "
                           : " (the highest energy the spectrum is sampled at whose phase is propagated; ")
         << "d0 = " << world.d0 << " m, d1 = " << world.d1 << " m), is below two pixels of " << micrometres(pixelX)
         << " x " << micrometres(pixelY)
         << ". The wave is sampled once per pixel, so the fringes' contrast changes with where they fall on the "
            "pixels; smaller pixels or a longer d1 resolve them";
    return text.str();
}

std::vector<bool> propagatedComponents(const std::vector<SpectrumComponent>& components, double d0, double d1,
                                       double pixelSizeX, double pixelSizeY) {
    std::vector<bool> flags;
    flags.reserve(components.size());
    for (const SpectrumComponent& component : components) {
        flags.push_back(propagated(fresnelFringeSize(d0, d1, component.wavelength), pixelSizeX, pixelSizeY));
    }
    return flags;
}

std::vector<bool> phaseSimulationFlags(const std::vector<SpectrumComponent>& components, double d0, double d1,
                                       double pixelSizeX, double pixelSizeY) {
    std::vector<bool> flags;
    flags.reserve(components.size());
    for (const SpectrumComponent& component : components) {
        const double fringe = fresnelFringeSize(d0, d1, component.wavelength);
        const bool enabled = propagated(fringe, pixelSizeX, pixelSizeY);
        flags.push_back(enabled);

        std::ostringstream line;
        line << std::fixed << std::setprecision(6) << "Energy " << component.averageEnergy / 1000.0 << " keV"
             << (enabled ? " phase simulation enabled - " : " phase simulation disabled - ")
             << " Fringe size (limit is 0.5): " << fringe / pixelSizeX << " X " << fringe / pixelSizeY
             << " (pixels_x X pixels_y)";
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << line.str();
    }
    return flags;
}
