/*
 * Turns one sample object to and from project JSON, and its placement to and from matrices. A read
 * either loads the mesh files or only registers their names in the shared MeshManager; then
 * loadMeshes has to follow, since the bounding box and the centroid skip meshes that are not
 * loaded. The placement is stored as scale, angles and translation: matrices are composed from
 * these on demand and split back into them, so both directions must use the same order of turns.
 * The optical values multiply a figure of the material by the density, so they need a material
 * first.
 */
#include "world/ObjectSample.h"

#include "core/ErrorReporting.h"
#include "core/FileLookup.h"
#include "core/HashCombine.h"
#include "core/Logger.h"
#include "core/Utilities.h"
#include "mesh/MeshManager.h"
#include "world/CompositeMaterial.h"
#include "world/JsonFields.h"
#include "world/PeriodicTable.h"

#include <QJsonArray>
#include <boost/filesystem/operations.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>

namespace fs = boost::filesystem;

namespace {

// HSV (hue in degrees, saturation and value in 0 to 1) to RGB; black for a hue outside [0, 360).
glm::dvec3 hsvToRgb(double hue, double s, double v) {
    // The hue circle has six sectors of 60 degrees: the whole part of h picks the sector and f is
    // the position within it. Hue 90 with s = v = 1 gives h = 1.5, f = 0.5, p = 0 and q = 0.5, so
    // case 1 returns (0.5, 1, 0).
    const double h = hue / 60.0;
    const double f = h - std::floor(h);
    const double p = v * (1.0 - s);
    const double q = v * (1.0 - s * f);
    const double t = v * (1.0 - s * (1.0 - f));
    // The cast truncates toward zero, so a slightly negative h such as -0.5 would land in sector
    // 0; the test sends it to the default instead, and a NaN with it.
    switch (h >= 0.0 ? static_cast<int>(h) : -1) {
    case 0:
        return {v, t, p};
    case 1:
        return {q, v, p};
    case 2:
        return {p, v, t};
    case 3:
        return {p, q, v};
    case 4:
        return {t, p, v};
    case 5:
        return {v, p, q};
    default:
        return {0.0, 0.0, 0.0};
    }
}

// Any hue, but saturated enough and bright enough to stand out on the 3-D view's dark background.
glm::vec4 randomColour() {
    std::random_device device("default");
    std::mt19937 engine(device());
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    const double u1 = uniform(engine);
    const double u2 = uniform(engine);
    const double u3 = uniform(engine);
    // Each draw lies in [0, 1), so the saturation runs from 0.6 to 0.8 and the value from 0.5 to
    // 1.
    const glm::dvec3 rgb = hsvToRgb(360.0 * (u1 - 1e-9), 0.2 * u2 + 0.6, 0.5 * u3 + 0.5);
    return {static_cast<float>(rgb.r), static_cast<float>(rgb.g), static_cast<float>(rgb.b), 0.5f};
}

std::uint64_t randomId() {
    std::random_device device("default");
    std::mt19937_64 engine(device());
    return engine();
}

QJsonArray toJsonArray(const glm::dvec3& vector) {
    return QJsonArray{vector.x, vector.y, vector.z};
}

// Only an array of exactly three elements replaces the vector; anything else leaves it as it was.
void readVectorIfWellFormed(const QJsonObject& json, const char* key, glm::dvec3& vector) {
    const QJsonValue value = json.value(QLatin1String(key));
    if (!value.isArray() || value.toArray().size() != 3) {
        return;
    }
    // The array's length is checked, not its elements: one that is not a number reads as 0, so [1,
    // "a", 3] gives (1, 0, 3).
    const QJsonArray elements = value.toArray();
    vector = {elements.at(0).toDouble(), elements.at(1).toDouble(), elements.at(2).toDouble()};
}

// A NaN fails the comparison and an infinity fails isfinite, so both are refused along with zero
// and negative values.
bool isPositiveFinite(double value) {
    return value > 0.0 && std::isfinite(value);
}

} // namespace

ObjectSample::ObjectSample() : color(randomColour()), id(randomId()) {}

void ObjectSample::write(QJsonObject& json) const {
    QJsonArray names;
    for (const auto& entry : meshes) {
        names.append(toJson(entry.first.string()));
    }
    json["filenames"] = names;
    json["color"] = QJsonArray{static_cast<double>(color.r), static_cast<double>(color.g), static_cast<double>(color.b),
                               static_cast<double>(color.a)};
    json["density"] = density;
    json["scale"] = toJsonArray(scale);
    json["translation"] = toJsonArray(translation);
    json["rotation"] = toJsonArray(rotation);
    // Without a material the key is left out, which read takes as no material.
    if (material) {
        json["material"] = toJson(material->getName());
    }
}

bool ObjectSample::read(const QJsonObject& json, MeshFiles files) {
    // The meshes come first because only they can fail on a file: if this throws, the members
    // below still hold their former values, but the mesh map has already been cleared and perhaps
    // partly refilled.
    readMeshes(json, files);
    const QJsonArray colour = json.value("color").toArray();
    for (int k = 0; k < 4; ++k) {
        color[k] = static_cast<float>(colour.at(k).toDouble()); // a missing component reads as 0
    }
    // A missing density reads as 0 here; readNamed may then replace it by the catalogue's.
    density = json.value("density").toDouble();
    readScale(json);
    readVectorIfWellFormed(json, "translation", translation);
    readVectorIfWellFormed(json, "rotation", rotation);
    // Dropped before the key is looked at, so that reading an entry without a material into an
    // object that had one does not keep the old one.
    material.reset();
    if (json.contains("material")) {
        material =
            PeriodicTable::getInstance(true).getCompositeMaterial(toUtf8String(json.value("material")), "", false, -1);
    }
    // A negative density is kept as written, for the validity check to refuse: read as 0, the object would
    // silently vanish from the images.
    if (std::isnan(density)) {
        density = 0.0;
    }
    return true;
}

void ObjectSample::readNamed(const std::string& objectName, const QJsonObject& json, MeshFiles files) {
    try {
        read(json, files);
    } catch (const std::exception& e) {
        throw std::runtime_error("Object " + shortenedForMessage(objectName) + ": " + e.what());
    }
    // A catalogue material brings its density; one given in the file wins.
    if (material) {
        // This stands outside the try block because it is handed the "Object ..." prefix itself;
        // inside, a failure that already carries the prefix would get it twice.
        if (const auto catalogueDensity =
                catalogueDensityWhenNoneGiven(json, "material", "Object " + shortenedForMessage(objectName))) {
            density = *catalogueDensity;
        }
    }
}

bool ObjectSample::namesMeshFile(const QJsonValue& name) {
    return name.isString() && !name.toString().isEmpty() && !name.toString().contains(QChar(0));
}

void ObjectSample::readMeshes(const QJsonObject& json, MeshFiles files) {
    // Both containers restart together: a name left in meshesToRead from an earlier read would no
    // longer be a key of meshes, and loadMeshes looks each name up there.
    meshes.clear();
    meshesToRead.clear();
    MeshManager& manager = MeshManager::getInstance();
    const fs::path dataDir = manager.dataDir;
    const fs::path meshesDir = manager.meshesDir;
    const QJsonArray names = json.value("filenames").toArray();
    for (int i = 0; i < names.size(); ++i) {
        const QJsonValue value = names.at(i);
        // A number or an empty text would name the folder the meshes are looked for in, and fail as a file
        // that cannot be opened: it names no mesh, and the project reader keeps it for the check to say with
        // the project's other problems (World::meshNamesNotRead).
        if (!namesMeshFile(value)) {
            continue;
        }
        // The name stays the key as written, so that writing the project back keeps it.
        const fs::path name = toUtf8String(value);
        // A mesh the manager already has is shared and not loaded again. With MeshFiles::Named
        // this means that when two objects name the same new file, only the first one read lists
        // it in meshesToRead; the second relies on the first one's loadMeshes, so that must be
        // called for every object read this way.
        MeshPtr mesh = manager.getMesh(name);
        if (!mesh) {
            mesh = manager.addMesh(name);
            if (files == MeshFiles::Read) {
                loadMesh(*mesh, name, dataDir, meshesDir);
            } else {
                meshesToRead.push_back(name);
            }
        }
        // Assigning by key makes a name repeated in "filenames" a single entry.
        meshes[name] = mesh;
    }
}

void ObjectSample::loadMeshes(const std::string& objectName) {
    const MeshManager& manager = MeshManager::getInstance();
    try {
        for (const fs::path& name : meshesToRead) {
            // The name must still be a key of meshes; at() throws otherwise, and the catch below
            // reports that under the object's name.
            loadMesh(*meshes.at(name), name, manager.dataDir, manager.meshesDir);
        }
    } catch (const std::exception& e) {
        throw std::runtime_error("Object " + shortenedForMessage(objectName) + ": " + e.what());
    }
    // Reached only when every mesh has loaded. After a failure the list stays whole, so a further
    // call starts again from its first name.
    meshesToRead.clear();
}

void ObjectSample::loadMesh(Mesh& mesh, const fs::path& name, const fs::path& dataDir, const fs::path& meshesDir) {
    // Raised without a log record: the project reader names the object and reports the failure once.
    const fs::path file = resolveMeshFile(name, dataDir, meshesDir);
    // With an error code, exists does not throw: a place that cannot be examined counts as not
    // found and gets the message below, which lists the places.
    boost::system::error_code ec;
    if (!fs::exists(file, ec)) {
        const std::string places = placesText(meshFilePlaces(name, dataDir, meshesDir));
        throw std::runtime_error("its mesh file \"" + shortenedForMessage(name.string()) +
                                 "\" was not found (looked for " +
                                 (places.empty() ? shortenedForMessage(name.string()) : places) + ")");
    }
    // The mesh reports failure as text, not as an exception; an empty text means success.
    const std::string failure = mesh.load(file.string());
    if (!failure.empty()) {
        throw std::runtime_error("its mesh file \"" + shortenedForMessage(name.string()) +
                                 "\" cannot be used: " + failure);
    }
}

void ObjectSample::readScale(const QJsonObject& json) {
    // The single factor is applied first so that a well-formed "scale" overrides it: "scaling" 0.5
    // with "scale" [1, 2, 3] ends as (1, 2, 3). With neither key the scale keeps the value it had
    // before the read.
    if (json.contains("scaling")) { // projects of older versions held one scale for the three axes
        scale = glm::dvec3(json.value("scaling").toDouble());
    }
    // Kept as written, for the validity check to refuse a scale that is not positive and finite: replaced by
    // another value, the object would silently take another size.
    readVectorIfWellFormed(json, "scale", scale);
}

void ObjectSample::addMesh(const fs::path& filePath, const MeshPtr& mesh) {
    // Checked first because emplace would silently keep the existing mesh. The pointer itself is
    // not checked here, and the loops over meshes dereference each one, so the caller must not
    // pass an empty one.
    if (hasMesh(filePath)) {
        THROW_WITH_STACKTRACE(std::runtime_error, "Mesh with file path " + filePath.string() + " already exist");
    }
    meshes.emplace(filePath, mesh);
}

void ObjectSample::removeMesh(const fs::path& filePath) {
    // Erasing an absent key would do nothing, so the check is what makes a wrong name visible.
    if (!hasMesh(filePath)) {
        THROW_WITH_STACKTRACE(std::runtime_error, "Mesh with file path " + filePath.string() + " does not exist");
    }
    meshes.erase(filePath);
}

bool ObjectSample::hasMesh(const fs::path& filePath) const {
    return meshes.count(filePath) != 0;
}

bool ObjectSample::allMeshesLoaded() const {
    return std::all_of(meshes.begin(), meshes.end(), [](const auto& entry) { return entry.second->loaded; });
}

std::string ObjectSample::getMaterialFormula() const {
    return material ? material->getName() : std::string();
}

std::string ObjectSample::getMaterialFriendlyName() const {
    return material ? material->getFriendlyName() : std::string();
}

bool ObjectSample::isMaterialUserDefinition() const {
    return material && material->isUserDefinition();
}

bool ObjectSample::isMaterialBuiltin() const {
    return material && material->isBuiltin();
}

void ObjectSample::setMaterial(const std::shared_ptr<CompositeMaterial>& newMaterial) {
    material = newMaterial;
    // This overwrites a density set earlier, so a caller with its own value must call setDensity
    // afterwards.
    density = material->getDensity();
}

bool ObjectSample::setMaterialFromFormula(const std::string& formula) {
    // The former material is replaced even when the formula turns out to be invalid: on false, the
    // object holds the invalid material, and hasMaterial is true.
    material = PeriodicTable::getInstance(true).getCompositeMaterial(formula, "", false, -1);
    return material->isValid();
}

void ObjectSample::clearMaterial() {
    material.reset();
    density = 0.0;
}

double ObjectSample::getDelta(double wavelength) const {
    // The material gives its value per unit of density, so the result follows the density
    // linearly: doubling it doubles the decrement, and density 0 makes it 0. getBeta and getMu
    // work the same way.
    return material->getDelta(wavelength) * density;
}

double ObjectSample::getBeta(double wavelength) const {
    return material->getBeta(wavelength) * density;
}

double ObjectSample::getMu(double wavelength) const {
    return material->getMu(wavelength) * density;
}

glm::dmat4 ObjectSample::getTransformationMatrix() const {
    // GLM multiplies each new step on the right, so the step written last acts on a vertex first.
    // With scale 0.001, a z angle of pi/2 and translation (0, 0, 2), the vertex (1000, 0, 0)
    // becomes (1, 0, 0), then (0, 1, 0), then (0, 1, 2).
    glm::dmat4 matrix = glm::translate(glm::dmat4(1.0), translation);
    matrix = glm::rotate(matrix, rotation.z, glm::dvec3(0.0, 0.0, 1.0));
    matrix = glm::rotate(matrix, rotation.y, glm::dvec3(0.0, 1.0, 0.0));
    matrix = glm::rotate(matrix, rotation.x, glm::dvec3(1.0, 0.0, 0.0));
    return glm::scale(matrix, scale);
}

glm::dmat3 ObjectSample::getRotationMatrix() const {
    // The order z, y, x must match getTransformationMatrix and the angle formulas of
    // setRotationMatrix; changing it in one place alone would turn objects differently after a
    // split.
    glm::dmat4 matrix = glm::rotate(glm::dmat4(1.0), rotation.z, glm::dvec3(0.0, 0.0, 1.0));
    matrix = glm::rotate(matrix, rotation.y, glm::dvec3(0.0, 1.0, 0.0));
    matrix = glm::rotate(matrix, rotation.x, glm::dvec3(1.0, 0.0, 0.0));
    return glm::dmat3(matrix);
}

void ObjectSample::setTransformationMatrix(const glm::dmat4& matrix) {
    // GLM stores columns, and column k of the composed matrix is the rotation's unit column times
    // the scale of axis k, so its length gives that scale back.
    const glm::dvec3 newScale(glm::length(glm::dvec3(matrix[0])), glm::length(glm::dvec3(matrix[1])),
                              glm::length(glm::dvec3(matrix[2])));
    const double w = matrix[3][3];
    if (!isPositiveFinite(newScale.x) || !isPositiveFinite(newScale.y) || !isPositiveFinite(newScale.z) || w == 0.0 ||
        !std::isfinite(w) || !std::isfinite(matrix[3][0]) || !std::isfinite(matrix[3][1]) ||
        !std::isfinite(matrix[3][2])) {
        // Splitting such a matrix would give infinite or NaN members, which every later move propagates.
        THROW_WITH_STACKTRACE(std::invalid_argument,
                              "Transformation matrix can't be split into scale, rotation and translation: it "
                              "needs a positive finite scale on each axis and a finite, non-zero translation part");
    }
    // Dividing each column by its length leaves the pure rotation, which the angle formulas
    // expect.
    glm::dmat4 unscaled = matrix;
    unscaled[0] /= newScale.x;
    unscaled[1] /= newScale.y;
    unscaled[2] /= newScale.z;
    scale = newScale;
    translation = glm::dvec3(matrix[3]) / w;
    setRotationMatrix(glm::dmat3(unscaled));
}

bool isPureTranslation(const glm::dmat4& move) {
    // The comparison is exact: a linear part that differs from the identity only by rounding
    // counts as a general move. The elements [k][3] form the bottom row, as the first index is the
    // column.
    return glm::dmat3(move) == glm::dmat3(1.0) && move[0][3] == 0.0 && move[1][3] == 0.0 && move[2][3] == 0.0 &&
           move[3][3] == 1.0;
}

void ObjectSample::transform(const glm::dmat4& move) {
    if (isPureTranslation(move)) {
        // Going through the split would recompute angles and scales with square roots and
        // arctangents, and repeated drags would let rounding errors build up in them.
        translation += glm::dvec3(move[3]);
    } else {
        setTransformationMatrix(move * getTransformationMatrix());
    }
}

void ObjectSample::setRotationMatrix(const glm::dmat3& r) {
    // Angles of r = Rz x Ry x Rx, with the y angle in [-pi/2, pi/2].
    rotation.x = std::atan2(r[1][2], r[2][2]);
    // In column-first indexing r[0][2] is -sin(y), and the root is the absolute value of cos(y);
    // as it is never negative, the angle stays within a quarter turn. For a plain quarter turn
    // about z, r[0] is (0, 1, 0) and r[2][2] is 1, so the three lines give 0, 0 and pi/2.
    rotation.y = std::atan2(-r[0][2], std::sqrt(r[1][2] * r[1][2] + r[2][2] * r[2][2]));
    rotation.z = std::atan2(r[0][1], r[0][0]);
}

std::vector<double> ObjectSample::getBoundingBox() const {
    if (meshes.empty()) {
        return std::vector<double>(6, 0.0);
    }
    // The meshes work in single precision; the matrix is narrowed once for all of them.
    const glm::mat4 transform(getTransformationMatrix());
    // The box starts inside out so that the first loaded mesh replaces both limits of each axis.
    // If none is loaded it stays so, and getCenter's sums of opposite limits cancel to 0.
    const double largest = std::numeric_limits<double>::max();
    std::vector<double> box = {largest, -largest, largest, -largest, largest, -largest};
    for (const auto& entry : meshes) {
        if (!entry.second->loaded) {
            continue;
        }
        const std::vector<float> meshBox = entry.second->getBoundingBox(transform);
        for (int axis = 0; axis < 3; ++axis) {
            // The limits lie in pairs: axis 1 uses elements 2 and 3 for its minimum and maximum.
            box[2 * axis] = std::min(box[2 * axis], static_cast<double>(meshBox[2 * axis]));
            box[2 * axis + 1] = std::max(box[2 * axis + 1], static_cast<double>(meshBox[2 * axis + 1]));
        }
    }
    return box;
}

std::vector<double> ObjectSample::getCenter() const {
    const std::vector<double> box = getBoundingBox();
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
        << "bbox " << box[0] << box[1] << box[2] << box[3] << box[4] << box[5];
    return {(box[0] + box[1]) * 0.5, (box[2] + box[3]) * 0.5, (box[4] + box[5]) * 0.5};
}

std::vector<double> ObjectSample::getCentroid(bool transformed) const {
    glm::vec4 sum(0.0f);
    float count = 0.0f;
    for (const auto& entry : meshes) {
        if (!entry.second->loaded) {
            continue;
        }
        const float n = static_cast<float>(entry.second->vertices.size());
        // Weighting by vertex count makes the result the mean over all vertices: 100 vertices
        // centred at x = 0 and 300 at x = 4 give 1200 / 400 = 3.
        sum += n * entry.second->getCentroid();
        count += n;
    }
    // This also covers meshes that are loaded but hold no vertices, where the division would give
    // NaN.
    if (count == 0.0f) {
        return {0.0, 0.0, 0.0}; // nothing loaded: no centroid to divide out
    }
    sum /= count;
    if (transformed) {
        // The matrix is applied in double precision and only the result is narrowed.
        sum = glm::vec4(getTransformationMatrix() * glm::dvec4(sum));
    }
    return {sum.x / sum.w, sum.y / sum.w, sum.z / sum.w};
}

std::size_t ObjectSample::hash() const {
    std::size_t seed = std::hash<double>{}(density);
    for (const glm::dvec3* vector : {&translation, &rotation, &scale}) {
        hashCombine(seed, vector->x);
        hashCombine(seed, vector->y);
        hashCombine(seed, vector->z);
    }
    // The map iterates in path order, so the order in which meshes were added does not affect the
    // hash. The name counts as well as the contents: the same mesh under another name gives
    // another hash.
    for (const auto& entry : meshes) {
        hashCombine(seed, entry.first.string());
        hashCombineValue(seed, entry.second->hash());
    }
    if (material) {
        hashCombineValue(seed, material->hash());
    }
    return seed;
}
