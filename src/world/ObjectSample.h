#pragma once

// The physical object of one sample component or sub-component: the triangle meshes that give its shape, the
// material and density that give its X-ray optics, its placement and how the 3-D view draws it.
//
// Placement: M = T x Rz x Ry x Rx x S, so a mesh vertex (in file units) is scaled per axis, turned about x,
// then y, then z (radians, right-handed), then translated (metres). Copies share the meshes and the
// material and keep the identifier, so the World copies of workers and of the undo history name the same
// objects to the 3-D view.

#include "mesh/Mesh.h"

#include <QJsonObject>
#include <boost/filesystem/path.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CompositeMaterial;

class ObjectSample {
public:
    // The single-precision 0.001 widened to double: meshes drawn in millimetres, placed in metres. Also the
    // scale of an object whose project entry gives none.
    static constexpr double defaultScale = static_cast<double>(0.001f);

    // A random colour and a random identifier; no mesh, no material.
    ObjectSample();

    // Whether reading an object reads its mesh files at once, or names its meshes only (registered in the mesh
    // manager, not loaded), for the project reader to weigh a run before any mesh is read (loadMeshes).
    enum class MeshFiles { Read, Named };

    void write(QJsonObject& json) const;
    // Replaces meshes, colour, density, scale, translation, rotation and material. Mesh names are looked up
    // in the mesh manager, else registered there and, with MeshFiles::Read, loaded at once from the file the
    // name resolves to in the manager's folders (see resolveMeshFile); an entry of "filenames" that names no
    // file (namesMeshFile) is left out. Throws std::runtime_error when a mesh file is found nowhere (naming the
    // places looked) or cannot be loaded; always true otherwise. The scale is kept as written, a zero or
    // negative one included, for the validity check to judge.
    bool read(const QJsonObject& json, MeshFiles files = MeshFiles::Read);
    // read, with a failure raised again as std::runtime_error "Object <objectName>: <reason>".
    void readNamed(const std::string& objectName, const QJsonObject& json, MeshFiles files = MeshFiles::Read);
    // Loads the meshes that a read with MeshFiles::Named registered, as a read with MeshFiles::Read does; a
    // failure raised as std::runtime_error "Object <objectName>: <reason>".
    void loadMeshes(const std::string& objectName);

    // Whether an entry of an object's "filenames" names a mesh file: a text, not empty (a number or "" would name
    // the folder the meshes are looked for in), without a NUL (no file name holds one: the system would read the
    // name only up to it, and look for another file).
    static bool namesMeshFile(const QJsonValue& name);

    // Throws std::runtime_error when the name is present already.
    void addMesh(const boost::filesystem::path& filePath, const MeshPtr& mesh);
    // Drops the object's entry only (the manager keeps the mesh); throws when the name is absent.
    void removeMesh(const boost::filesystem::path& filePath);
    bool hasMesh(const boost::filesystem::path& filePath) const;
    // True without meshes.
    bool allMeshesLoaded() const;

    std::shared_ptr<CompositeMaterial> getMaterial() const { return material; }
    bool hasMaterial() const { return material != nullptr; }
    // The material's formula and display name; "" without material.
    std::string getMaterialFormula() const;
    std::string getMaterialFriendlyName() const;
    // False without material.
    bool isMaterialUserDefinition() const;
    bool isMaterialBuiltin() const;
    // Also takes the material's density. material must not be empty.
    void setMaterial(const std::shared_ptr<CompositeMaterial>& newMaterial);
    // The shared material of that formula; the density stays. Returns whether the formula gave a valid
    // material. Needs the loaded periodic table.
    bool setMaterialFromFormula(const std::string& formula);
    // No material, density 0.
    void clearMaterial();
    double getDensity() const { return density; } // kg/m3
    void setDensity(double value) { density = value; }

    // At a wavelength in metres; a material must be set.
    double getDelta(double wavelength) const; // real refractive-index decrement
    double getBeta(double wavelength) const;  // imaginary part of the refractive index
    double getMu(double wavelength) const;    // linear attenuation coefficient, 1/m

    glm::dvec3 getTranslation() const { return translation; }
    glm::dmat4 getTransformationMatrix() const;
    // Splits matrix into scale, rotation angles and translation. Throws std::invalid_argument for a matrix
    // that has no positive finite scale on every axis or whose homogeneous factor is 0, leaving the object
    // unchanged.
    void setTransformationMatrix(const glm::dmat4& matrix);
    // Applies move after the object's own transformation (new matrix = move x matrix). A pure translation
    // only shifts the translation, so that the angles and scales stay exactly as they were.
    void transform(const glm::dmat4& move);
    // Rz x Ry x Rx.
    glm::dmat3 getRotationMatrix() const;
    // The three angles of a rotation matrix; translation and scale stay.
    void setRotationMatrix(const glm::dmat3& rotationMatrix);

    // {minX, maxX, minY, maxY, minZ, maxZ} of the loaded meshes under the transformation matrix. Six zeros
    // without mesh; the largest double and its negative when no mesh is loaded.
    std::vector<double> getBoundingBox() const;
    // Centre of the bounding box; the origin when no mesh is loaded.
    std::vector<double> getCenter() const;
    // Vertex-weighted mean of the loaded meshes' centroids, in file units or, when transformed, placed by the
    // transformation matrix. The origin when no vertex is loaded.
    std::vector<double> getCentroid(bool transformed) const;
    // Density, placement, mesh names and contents and the material; colour, display and identifier left out.
    std::size_t hash() const;

    std::uint64_t getId() const { return id; }

    glm::vec4 color;     // R, G, B, A in 0 to 1
    int displayMode = 0; // 3-D view: 0 surfaces, 1 wireframe, 2 points
    bool visible = true;
    // Keyed by the mesh file name as written in the project (the mesh manager's key for the same mesh);
    // iterated in path order. Never holds an empty pointer.
    std::map<boost::filesystem::path, MeshPtr> meshes;
    glm::dvec3 translation{0.0, 0.0, 0.0};                      // m
    glm::dvec3 rotation{0.0, 0.0, 0.0};                         // radians about x, y and z
    glm::dvec3 scale{defaultScale, defaultScale, defaultScale}; // factor on mesh coordinates

private:
    void readMeshes(const QJsonObject& json, MeshFiles files);
    // Loads the mesh from the file the name resolves to; std::runtime_error, without a log record, when the
    // file is found nowhere (naming the places looked) or cannot be loaded.
    static void loadMesh(Mesh& mesh, const boost::filesystem::path& name, const boost::filesystem::path& dataDir,
                         const boost::filesystem::path& meshesDir);
    void readScale(const QJsonObject& json);

    std::shared_ptr<CompositeMaterial> material;
    double density = 0.0; // kg/m3
    // Meshes a read with MeshFiles::Named registered and left for loadMeshes.
    std::vector<boost::filesystem::path> meshesToRead;
    std::uint64_t id = 0; // names the object to the 3-D view; not saved
};

// Whether a 4 x 4 matrix only translates (identity linear part, no projective row).
bool isPureTranslation(const glm::dmat4& move);
