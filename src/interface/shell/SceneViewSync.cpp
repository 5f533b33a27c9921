#include "interface/shell/SceneViewSync.h"

#include "widgets/viewer3d/Viewer3D_V2.h"

#include <QSettings>
#include <QVariant>
#include <QVector4D>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace {

// The precision of the transformation cells: six significant digits of a translation, 1e-5 degree of an
// angle below ten degrees.
constexpr int translationDigits = 6;
constexpr int angleDecimals = 5;
constexpr double degreesPerRadian = 180.0 / 3.141592653589793;

// `value` rounded to `decimals` decimals (negative: to tens, hundreds, ...), dividing by exact powers of ten.
double roundToDecimals(double value, int decimals) {
    const double power = std::pow(10.0, std::abs(decimals));
    return decimals >= 0 ? std::round(value * power) / power : std::round(value / power) * power;
}

// The decimals of a length shown with six significant digits of the largest of `lengths`.
int translationDecimals(std::initializer_list<double> lengths) {
    double largest = 0.0;
    for (double length : lengths) {
        largest = std::max(largest, std::abs(length));
    }
    if (!(largest > 0.0) || !std::isfinite(largest)) {
        return 0;
    }
    // Within the powers of ten a double holds.
    return std::min(translationDigits - 1 - static_cast<int>(std::floor(std::log10(largest))), 300);
}

// The numbers of an object's transformation cells that a drag changes.
struct Placement {
    glm::dvec3 translation;
    glm::dvec3 rotation;
};

// A component's placement, then its sub-components' in their order.
std::vector<Placement> placementsOf(const SampleComponent& component) {
    std::vector<Placement> placements{{component.objectSample.translation, component.objectSample.rotation}};
    for (const SampleSubComponent& sub : component.sampleSubComponents) {
        placements.push_back({sub.objectSample.translation, sub.objectSample.rotation});
    }
    return placements;
}

// A drag goes through single-precision matrices (the view's stage, the carrying of bound sub-components):
// it leaves noise far below what the cells show, a translation of 74 pm beside one of 5 mm or an angle of
// 1e-6 degree. What it adds to an object's numbers is rounded to the cells' precision, so that a number it
// does not change stays exactly as it was.
void roundDragNoise(const Placement& before, ObjectSample& after) {
    const glm::dvec3& from = before.translation;
    glm::dvec3& to = after.translation;
    const int decimals = translationDecimals({from.x, from.y, from.z, to.x, to.y, to.z});
    for (int axis = 0; axis < 3; ++axis) {
        to[axis] = from[axis] + roundToDecimals(to[axis] - from[axis], decimals);
        const double turned = (after.rotation[axis] - before.rotation[axis]) * degreesPerRadian;
        after.rotation[axis] = before.rotation[axis] + roundToDecimals(turned, angleDecimals) / degreesPerRadian;
    }
}

// A translation drag moves every selected object by the same offset: rounded once, so that a component and
// its bound sub-components keep their offsets exactly.
glm::dmat4 roundedShift(const glm::dmat4& shift) {
    glm::dmat4 rounded = shift;
    const int decimals = translationDecimals({shift[3][0], shift[3][1], shift[3][2]});
    for (int axis = 0; axis < 3; ++axis) {
        rounded[3][axis] = roundToDecimals(shift[3][axis], decimals);
    }
    return rounded;
}

} // namespace

void forEachViewObject(const World& world, const ViewObjectVisitor& visit) {
    std::size_t next = 0;
    const auto visitObject = [&](const ObjectSample& object) {
        const auto actors =
            static_cast<std::size_t>(std::count_if(object.meshes.begin(), object.meshes.end(), [](const auto& entry) {
                return Viewer3D_V2::showsMesh(entry.second);
            }));
        visit(object, next, actors);
        next += actors;
    };
    for (const SampleComponent& component : world.sampleComponents) {
        visitObject(component.objectSample);
        for (const SampleSubComponent& sub : component.sampleSubComponents) {
            visitObject(sub.objectSample);
        }
    }
}

glm::mat4 stageRotation(double degrees) {
    const double radians = degrees * 3.141592653589793 / 180.0;
    const auto c = static_cast<float>(std::cos(radians));
    const auto s = static_cast<float>(std::sin(radians));
    glm::mat4 m(1.0f);
    m[0] = glm::vec4(c, 0.0f, -s, 0.0f);
    m[2] = glm::vec4(s, 0.0f, c, 0.0f);
    return m;
}

glm::dmat4 sampleFrameMove(const glm::dmat4& move, double stageDegrees) {
    // The stage matrix the view draws with (single precision), and its exact inverse: its transpose.
    const glm::dmat4 stage(stageRotation(stageDegrees));
    const glm::dmat4 unstage = glm::transpose(stage);
    if (isPureTranslation(move)) {
        // Kept a pure translation, so that the objects' angles and scales stay exactly as they were.
        glm::dmat4 shift(1.0);
        shift[3] = glm::dvec4(glm::dmat3(unstage) * glm::dvec3(move[3]), 1.0);
        return shift;
    }
    return unstage * move * stage;
}

ViewGeometry viewGeometryOf(const World& world) {
    ViewGeometry geometry;
    geometry.detectorCentre = glm::vec3(0.0f, 0.0f, static_cast<float>(world.d1));
    geometry.detectorSize = glm::vec2(static_cast<float>(world.width * world.getEffectivePixelSizeX()),
                                      static_cast<float>(world.height * world.getEffectivePixelSizeY()));
    geometry.source = glm::vec3(static_cast<float>(world.source.pos_x), static_cast<float>(world.source.pos_y),
                                static_cast<float>(-world.d0));
    return geometry;
}

bool isDetectorImageKind(int imageType) {
    return imageType == 0 || (imageType >= 3 && imageType <= 6);
}

glm::vec4 colorSetting(const QString& key, const glm::vec4& fallback) {
    const QSettings settings;
    if (!settings.contains(key)) {
        return fallback;
    }
    QVariant value = settings.value(key);
    if (!value.convert(qMetaTypeId<QVector4D>())) {
        return glm::vec4(0.0f);
    }
    const auto v = value.value<QVector4D>();
    return glm::vec4(v.x(), v.y(), v.z(), v.w());
}

void moveSelectedObjects(World& world, const std::vector<uint64_t>& selection, const glm::dmat4& move) {
    const auto selected = [&selection](const ObjectSample& object) {
        return std::find(selection.begin(), selection.end(), object.getId()) != selection.end();
    };
    // The view draws the sample turned by the stage: its drag is undone from the stage's turn first.
    glm::dmat4 inSample = sampleFrameMove(move, world.previewAngle);
    const bool shift = isPureTranslation(inSample);
    if (shift) {
        inSample = roundedShift(inSample);
    }
    for (SampleComponent& component : world.sampleComponents) {
        const bool parentMoved = selected(component.objectSample);
        // A shift adds the rounded offset exactly: only a turn or a scale has noise to round.
        const std::vector<Placement> before = shift ? std::vector<Placement>() : placementsOf(component);
        if (parentMoved) {
            component.transform(inSample); // its bound sub-components follow
        }
        for (SampleSubComponent& sub : component.sampleSubComponents) {
            if (selected(sub.objectSample) && !(parentMoved && sub.bin2parent)) {
                sub.objectSample.transform(inSample);
            }
        }
        if (shift) {
            continue;
        }
        roundDragNoise(before[0], component.objectSample);
        for (std::size_t s = 0; s < component.sampleSubComponents.size(); ++s) {
            roundDragNoise(before[s + 1], component.sampleSubComponents[s].objectSample);
        }
    }
}
