#include "renderer/PhaseSimulation.h"

#include "core/Logger.h"
#include "renderer/WavePropagation.h"

#include <cmath>
#include <iomanip>
#include <sstream>

double fresnelFringeSize(double d0, double d1, double wavelength) {
    return std::sqrt(wavelength * detectorGridPropagationDistance(d0, d1) * 3.0 * 0.25);
}

std::vector<bool> phaseSimulationFlags(const std::vector<SpectrumComponent>& components, double d0, double d1,
                                       double pixelSizeX, double pixelSizeY) {
    std::vector<bool> flags;
    flags.reserve(components.size());
    for (const SpectrumComponent& component : components) {
        const double fringe = fresnelFringeSize(d0, d1, component.wavelength);
        const bool enabled = 2.0 * fringe > pixelSizeX || 2.0 * fringe > pixelSizeY;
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
