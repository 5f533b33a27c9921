// Objects and filters with too little matter for any pixel to show them (World::invisibleMatter).

#include "core/Utilities.h"
#include "world/CompositeMaterial.h"
#include "world/PeriodicTable.h"
#include "world/World.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>

namespace {

constexpr double twoPi = 6.283185307179586;

// The renderer forms transmissions and wave factors in single precision: an attenuation (or a phase shift)
// whose exponential rounds to 1 there leaves every pixel as it was.
bool changesNoPixel(double exponent) {
    return static_cast<float>(std::exp(-std::fabs(exponent))) == 1.0f;
}

std::string numberText(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// The largest of a quantity over the wavelengths.
double largestOver(const std::vector<double>& wavelengths, const std::function<double(double)>& quantity) {
    double largest = 0.0;
    for (const double wavelength : wavelengths) {
        largest = std::max(largest, std::fabs(quantity(wavelength)));
    }
    return largest;
}

// The longest path a ray can take through the object: the diagonal of its placed bounding box.
double longestPath(const ObjectSample& object) {
    const std::vector<double> box = object.getBoundingBox();
    return glm::length(glm::dvec3(box[1] - box[0], box[3] - box[2], box[5] - box[4]));
}

bool judged(const ObjectSample& object) {
    return object.hasMaterial() && object.getMaterial()->isValid() && object.getDensity() > 0 &&
           !object.meshes.empty() && object.allMeshesLoaded();
}

// What the object does to the beam beyond what `replaced` (the parent a sub-component takes the place of;
// nullptr for a component, which takes the place of vacuum) does: its largest attenuation and phase shift over
// its longest path.
struct Contrast {
    double attenuation = 0.0;
    double phase = 0.0;
    double path = 0.0;
};

Contrast contrastOf(const ObjectSample& object, const ObjectSample* replaced, const std::vector<double>& wavelengths) {
    Contrast contrast;
    contrast.path = longestPath(object);
    const double path = contrast.path;
    contrast.attenuation = largestOver(wavelengths, [&](double wavelength) {
        return (object.getMu(wavelength) - (replaced != nullptr ? replaced->getMu(wavelength) : 0.0)) * path;
    });
    contrast.phase = largestOver(wavelengths, [&](double wavelength) {
        const double delta = object.getDelta(wavelength) - (replaced != nullptr ? replaced->getDelta(wavelength) : 0.0);
        return twoPi / wavelength * delta * path;
    });
    return contrast;
}

} // namespace

std::vector<std::string> World::invisibleMatter(const std::vector<double>& wavelengths) const {
    std::vector<std::string> found;
    const auto invisible = [this](const Contrast& contrast) {
        return changesNoPixel(contrast.attenuation) && (disablePhaseSim || changesNoPixel(contrast.phase));
    };
    const auto figures = [this](const Contrast& contrast) {
        std::string text = "at most " + numberText(contrast.attenuation);
        if (!disablePhaseSim) {
            text += ", its phase shift at most " + numberText(contrast.phase) + " rad";
        }
        return text + " (over " + numberText(contrast.path) + " m, the diagonal of its bounding box)";
    };
    const std::string noPixel = ", which changes no pixel of a single-precision image: ";
    for (const SampleComponent& component : sampleComponents) {
        const ObjectSample& body = component.objectSample;
        if (judged(body)) {
            const Contrast contrast = contrastOf(body, nullptr, wavelengths);
            if (invisible(contrast)) {
                found.push_back("Object " + shortenedForMessage(component.name) +
                                ": its attenuation with density = " + numberText(body.getDensity()) + " kg/m3 is " +
                                figures(contrast) + noPixel + "the object is missing from the images");
            }
        }
        for (const SampleSubComponent& sub : component.sampleSubComponents) {
            if (!judged(sub.objectSample) || !judged(body)) {
                continue;
            }
            const Contrast contrast = contrastOf(sub.objectSample, &body, wavelengths);
            if (invisible(contrast)) {
                found.push_back("Object " + shortenedForMessage(sub.name) +
                                ": its attenuation with density = " + numberText(sub.objectSample.getDensity()) +
                                " kg/m3 differs from that of " + shortenedForMessage(component.name) +
                                ", whose place it takes, by " + figures(contrast) + noPixel + "the images show " +
                                shortenedForMessage(component.name) + " there");
            }
        }
    }
    for (std::size_t i = 0; i < filters.size(); ++i) {
        const FilterSettings& filter = filters[i];
        const auto material = PeriodicTable::getInstance(true).getCompositeMaterial(filter.name, "", false, -1);
        if (!material->isValid() || !(filter.density > 0) || !(filter.length >= 0)) {
            continue;
        }
        const double attenuation = largestOver(wavelengths, [&](double wavelength) {
            return material->getMu(wavelength) * filter.density * filter.length;
        });
        if (changesNoPixel(attenuation)) {
            found.push_back("Filter filters[" + std::to_string(i) + "], " + numberText(filter.length) + " m of " +
                            formulaForLog(filter.name) + " at " + numberText(filter.density) +
                            " kg/m3: it attenuates the beam by at most " + numberText(attenuation) + noPixel +
                            "the filter is missing from the images");
        }
    }
    return found;
}
