/*
 * Turns scene objects into VRML text and manages the streams that text goes to. exportVrml opens a
 * stream on a temporary file and registers it in a map shared under a mutex; VRML::close looks the
 * stream up there, closes it and commits the temporary file. In between, each draw function builds
 * its whole shape as a string with the text helpers and hands it to writeShape. Write errors are
 * not reported by the draw functions: they stay on the stream until VRML::close checks them, so an
 * export counts as complete only once close has returned.
 */
#include "MCS/geometry/Vrml.h"

#include "MCS/geometry/BaseObject.h"
#include "MCS/geometry/Meshed.h"
#include "MCS/sources/ConeBeamSource.h"
#include "core/ErrorReporting.h"
#include "image/TempSiblingFile.h"

#include <glm/mat3x3.hpp>

#include <cstdarg>
#include <map>
#include <mutex>
#include <stdexcept>

namespace {

// The temporary file behind each open export, renamed onto the final name when the export is closed.
struct OpenExport {
    // The final name, kept so that VRML::close can name the file in its error.
    std::string path;
    std::unique_ptr<TempSiblingFile> temporary;
};
std::mutex openExportsMutex;
// The map is created on the first call. Callers must hold openExportsMutex for as long as they use
// the returned reference or an iterator into it, since exports may be opened and closed from
// several threads.
std::map<FILE*, OpenExport>& openExports() {
    static std::map<FILE*, OpenExport> exports;
    return exports;
}

// The attribute lets the compiler check literal formats against their arguments: the format is
// parameter 2, its values start at parameter 3.
void appendf(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));

void appendf(std::string& text, const char* format, ...) {
    char buffer[512];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(buffer, sizeof(buffer), format, arguments);
    va_end(arguments);
    if (length < 0) {
        throw std::runtime_error("VRML export: cannot format a number");
    }
    // The length excludes the terminating null, so 511 characters still fit the buffer and 512 do
    // not. Long results can occur: the twelve values of an oriented box's matrix take 46
    // characters each near the float maximum, 552 in all.
    if (static_cast<std::size_t>(length) < sizeof(buffer)) {
        text.append(buffer, static_cast<std::size_t>(length));
        return;
    }
    std::string large(static_cast<std::size_t>(length) + 1, '\0');
    // The first vsnprintf used up the argument list, so it has to be started again before the
    // second pass. The extra byte in the string takes the terminating null, which the append then
    // leaves out.
    va_start(arguments, format);
    std::vsnprintf(&large[0], large.size(), format, arguments);
    va_end(arguments);
    text.append(large, 0, static_cast<std::size_t>(length));
}

// Returns the stream or throws with the calling writer's name in the message. Writers that
// dereference an object or source call it first, so a missing file is reported before any text is
// built.
FILE* requireOpen(FILE** file, const char* writer) {
    if (file == nullptr || *file == nullptr) {
        THROW_WITH_STACKTRACE(std::invalid_argument,
                              std::string(writer) + ": No open VRML file to write to; call exportVrml first.");
    }
    return *file;
}

// One call writes the whole shape, so shapes drawn from several threads do not interleave.
void writeShape(FILE** file, const char* writer, const std::string& text) {
    FILE* stream = requireOpen(file, writer);
    // The result is not tested here: a failed write sets the stream's error flag, which
    // VRML::close reads before it closes the stream.
    std::fwrite(text.data(), 1, text.size(), stream);
}

// The format must hold exactly three %f and nothing else that takes an argument; as it is not a
// literal here, the compiler cannot check it.
void appendVec3(std::string& text, const char* format, const glm::vec3& v) {
    appendf(text, format, v.x, v.y, v.z);
}

// The indentation fits a Shape nested in a transform's children. In VRML a transparency of 0 is
// opaque and 1 is invisible.
void appendAppearance(std::string& text, const glm::vec3& colour, float transparency) {
    text += "      appearance Appearance {\n";
    text += "        material Material {\n";
    appendVec3(text, "          diffuseColor %f %f %f\n", colour);
    appendf(text, "          transparency %f\n", transparency);
    text += "        }\n";
    text += "      }\n";
}

std::string wireBoxText(const glm::vec3& min, const glm::vec3& max, const glm::vec3& colour) {
    std::string text = "Shape {\n"
                       "  geometry IndexedLineSet {\n"
                       "    coord Coordinate {\n"
                       "      point [\n";
    // Corners 0 to 3 go round the face at min.y and 4 to 7 go round the face at max.y in the same
    // order, so corner i + 4 lies straight across from corner i. The index lists below depend on
    // this order.
    const glm::vec3 corners[8] = {{min.x, min.y, min.z}, {max.x, min.y, min.z}, {max.x, min.y, max.z},
                                  {min.x, min.y, max.z}, {min.x, max.y, min.z}, {max.x, max.y, min.z},
                                  {max.x, max.y, max.z}, {min.x, max.y, max.z}};
    for (const glm::vec3& corner : corners) {
        appendVec3(text, "        %f %f %f,\n", corner);
    }
    text += "      ]\n"
            "    }\n"
            "    coordIndex [\n";
    // Two closed loops of four edges and four single connecting edges make the twelve edges of the
    // box in six polylines. With colorPerVertex FALSE each polyline takes one entry of colorIndex,
    // hence its six zeros.
    appendf(text, "      %i, %i, %i, %i, %i, -1,\n", 0, 1, 2, 3, 0);
    appendf(text, "      %i, %i, %i, %i, %i, -1,\n", 4, 5, 6, 7, 4);
    for (int i = 0; i < 4; ++i) {
        appendf(text, "      %i, %i, -1,\n", i, i + 4);
    }
    text += "    ]\n"
            "    color Color {\n";
    appendVec3(text, "      color [%f %f %f]\n", colour);
    text += "    }\n"
            "    colorIndex [0, 0, 0, 0, 0, 0]\n"
            "    colorPerVertex FALSE\n"
            "  }\n"
            "}\n";
    return text;
}

std::string solidBoxText(const glm::vec3& min, const glm::vec3& max, const glm::vec3& colour, float transparency) {
    std::string text = "Transform {\n";
    // A VRML Box is centred on its local origin, so it has to be moved to the middle of the range:
    // from 1 to 4 the centre is 1 + 0.5 * 3 = 2.5 and the size 3. The centre is computed in double
    // precision.
    appendf(text, "  translation %f %f %f\n", min.x + 0.5 * (double(max.x) - min.x),
            min.y + 0.5 * (double(max.y) - min.y), min.z + 0.5 * (double(max.z) - min.z));
    text += "  children [\n"
            "    Shape {\n";
    appendAppearance(text, colour, transparency);
    text += "      geometry Box {\n";
    appendVec3(text, "        size %f %f %f\n", max - min);
    text += "      }\n"
            "    }\n"
            "  ]\n"
            "}\n";
    return text;
}

// The bounds are relative to the object's position, so adding it gives the scene coordinates that
// both box writers expect.
std::string aabbText(const BaseObject& box, bool wireframe, const glm::vec3& colour, float transparency) {
    const glm::vec3 min = box.position + box.bounds_min;
    const glm::vec3 max = box.position + box.bounds_max;
    return "\n# AABB\n" + (wireframe ? wireBoxText(min, max, colour) : solidBoxText(min, max, colour, transparency));
}

std::string obbText(const BaseObject& box, bool wireframe, const glm::vec3& colour, float transparency) {
    if (wireframe) {
        THROW_WITH_STACKTRACE(std::runtime_error,
                              "VRML::drawObject: Cannot draw Obb in wireframe because it isn't supported yet.");
    }
    // glm matrices are column-major: row i of M is (M[0][i], M[1][i], M[2][i]).
    const glm::mat3& m = box.inverse_rotation;
    std::string text = "\n# OBB\nMatrixTransform {\n";
    // Each line of three rotation values is a row of inverse_rotation, read across glm's columns
    // and closed by a 0; the position and a 1 fill the last four places.
    appendf(text, "  matrix %f, %f, %f, 0, %f, %f, %f, 0, %f, %f, %f, 0, %f, %f, %f, 1\n", m[0][0], m[1][0], m[2][0],
            m[0][1], m[1][1], m[2][1], m[0][2], m[1][2], m[2][2], box.position.x, box.position.y, box.position.z);
    text += "  children [\n"
            "    Shape {\n";
    appendAppearance(text, colour, transparency);
    text += "      geometry Box {\n";
    appendVec3(text, "        size %f %f %f\n", box.bounds_max - box.bounds_min);
    text += "      }\n"
            "    }\n"
            "  ]\n"
            "}\n";
    return text;
}

std::string sphereText(const Sphere& sphere, const glm::vec3& colour, float transparency) {
    std::string text = "\n# Sphere\nTransform {\n";
    appendVec3(text, "  translation %f %f %f\n", sphere.position);
    text += "  children [\n"
            "    Shape {\n";
    appendAppearance(text, colour, transparency);
    text += "      geometry Sphere {\n";
    appendf(text, "        radius %f\n", sphere.radius);
    text += "      }\n"
            "    }\n"
            "  ]\n"
            "}\n";
    return text;
}

// Vertices are written in scene coordinates, rotated first and then moved by the position.
// Triangles share no vertices: triangle t owns 3t, 3t + 1 and 3t + 2, so triangle 2 uses points 6,
// 7 and 8.
std::string meshText(const Meshed& mesh, const glm::vec3& colour, float transparency) {
    std::string text = "\n# Mesh\n"
                       "Shape {\n"
                       "  appearance Appearance {\n"
                       "    material Material {\n";
    appendVec3(text, "      diffuseColor %f %f %f\n", colour);
    appendf(text, "      transparency %f\n", transparency);
    text += "    }\n"
            "  }\n"
            "  geometry IndexedFaceSet {\n"
            "    coord Coordinate {\n"
            "      point [\n";
    for (int i = 0; i < mesh.nb_vertices; ++i) {
        appendVec3(text, "        %f %f %f,\n", mesh.rotation * mesh.triangles[i] + mesh.position);
    }
    text += "      ]\n"
            "    }\n"
            "    coordIndex [\n";
    for (int t = 0; t < mesh.nb_vertices / 3; ++t) {
        appendf(text, "      %i, %i, %i, -1,\n", 3 * t, 3 * t + 1, 3 * t + 2);
    }
    text += "    ]\n"
            "  }\n"
            "}\n";
    if (mesh.octree_type == OctreeType::Regular && mesh.octree_counts != nullptr) {
        // The octree is drawn in the local frame: the bounding box in blue, every non-empty cell in red.
        text += wireBoxText(mesh.bounds_min, mesh.bounds_max, glm::vec3(0.0f, 0.0f, 1.0f));
        const int nx = mesh.octree_size[0];
        const int ny = mesh.octree_size[1];
        const int nz = mesh.octree_size[2];
        const glm::vec3 size = mesh.octree_cell_size;
        for (int kz = 0; kz < nz; ++kz) {
            for (int ky = 0; ky < ny; ++ky) {
                for (int kx = 0; kx < nx; ++kx) {
                    // Cells are stored with x running fastest, then y, then z. With nx = 4 and ny
                    // = 3, cell (1, 2, 1) is at 1 * 12 + 2 * 4 + 1 = 21.
                    if (mesh.octree_counts[kz * ny * nx + ky * nx + kx] != 0) {
                        const glm::vec3 corner = mesh.bounds_min + glm::vec3(kx, ky, kz) * size;
                        text += wireBoxText(corner, corner + size, glm::vec3(1.0f, 0.0f, 0.0f));
                    }
                }
            }
        }
    }
    return text;
}

} // namespace

void exportVrml(FILE** file, const std::string& path) {
    // The length test comes first because size() - 3 would wrap around for a shorter path. The
    // comparison is case-sensitive, so a name ending in "WRL" is refused.
    if (path.size() <= 2 || path.compare(path.size() - 3, 3, "wrl") != 0) {
        THROW_WITH_STACKTRACE(std::invalid_argument,
                              "Error, to export a vrml file, the exension must be '.wrl'! Path: " + path);
    }
    auto temporary = std::make_unique<TempSiblingFile>(boost::filesystem::path(path));
    FILE* stream = std::fopen(temporary->temporaryPath().c_str(), "w");
    if (stream == nullptr) {
        THROW_WITH_STACKTRACE(std::runtime_error, "Cannot open the VRML file for writing: " + path);
    }
    std::fputs("#VRML V2.0 utf8\n", stream);
    std::fputs("# Exported from Quillon\n", stream);
    {
        // The stream is registered before the caller receives it, so VRML::close finds the entry
        // for any handle given out here.
        const std::lock_guard<std::mutex> lock(openExportsMutex);
        openExports()[stream] = OpenExport{path, std::move(temporary)};
    }
    *file = stream;
}

namespace VRML {

void close(FILE** file) {
    if (file == nullptr || *file == nullptr) {
        return;
    }
    // The caller's handle is cleared before anything can fail, so even after an exception a second
    // close does nothing.
    FILE* stream = *file;
    *file = nullptr;
    OpenExport opened;
    {
        // The entry is taken out before fclose, because afterwards the C library may reuse the
        // same FILE address for an export opened by another thread. Moving it out also keeps the
        // closing and renaming outside the lock.
        const std::lock_guard<std::mutex> lock(openExportsMutex);
        const auto it = openExports().find(stream);
        if (it != openExports().end()) {
            opened = std::move(it->second);
            openExports().erase(it);
        }
    }
    // The error flag must be read while the stream is still open. fclose flushes the buffered text
    // and can fail itself, so both results count.
    const bool written = std::ferror(stream) == 0;
    const bool closed = std::fclose(stream) == 0;
    if (opened.temporary == nullptr) {
        // A stream that exportVrml did not open: closing it is all there is to do.
        return;
    }
    // The order matters: commit runs only when the text was written and the stream closed without
    // error, and a true result from it means failure.
    if (!written || !closed || opened.temporary->commit()) {
        THROW_WITH_STACKTRACE(std::runtime_error, "Cannot write the VRML file " + opened.path);
    }
}

// The type tag alone selects the casts to Sphere and Meshed, so it must match the object's real
// class, and object must not be null. Spheres and meshes ignore wireframe.
void drawObject(FILE** file, const std::shared_ptr<BaseObject>& object, bool wireframe, glm::vec3 colour,
                float transparency) {
    requireOpen(file, "VRML::drawObject");
    switch (object->type) {
    case ObjectType::Aabb:
        writeShape(file, "VRML::drawObject", aabbText(*object, wireframe, colour, transparency));
        break;
    case ObjectType::Obb:
        writeShape(file, "VRML::drawObject", obbText(*object, wireframe, colour, transparency));
        break;
    case ObjectType::Sphere:
        writeShape(file, "VRML::drawObject", sphereText(static_cast<const Sphere&>(*object), colour, transparency));
        break;
    case ObjectType::Meshed:
        writeShape(file, "VRML::drawObject", meshText(static_cast<const Meshed&>(*object), colour, transparency));
        break;
    default:
        break;
    }
}

void drawWireBox(FILE** file, glm::vec3 min, glm::vec3 max, glm::vec3 colour) {
    writeShape(file, "VRML::drawWireBox", wireBoxText(min, max, colour));
}

void drawSolidBox(FILE** file, glm::vec3 min, glm::vec3 max, glm::vec3 colour, float transparency) {
    writeShape(file, "VRML::drawSolidBox", solidBoxText(min, max, colour, transparency));
}

void drawSource(FILE** file, const std::shared_ptr<ConeBeamSource>& source) {
    requireOpen(file, "VRML::drawSource");
    const glm::vec3 position = source->position;
    // Column 0 of the rotation matrix is the rotated local x axis, which has length 1 for a pure
    // rotation.
    const glm::vec3 axisEnd = position + source->get_rotation_matrix()[0];
    std::string text = "\n# Source\n"
                       "Shape {\n"
                       "  geometry PointSet {\n"
                       "    coord Coordinate {\n";
    appendVec3(text, "      point [ %f %f %f ]\n", position);
    text += "    }\n"
            "    color Color {\n"
            "      color [ 1.0 1.0 0.0 ]\n"
            "    }\n"
            "  }\n"
            "}\n\n"
            "Shape {\n"
            "  geometry IndexedLineSet {\n"
            "    coord Coordinate {\n"
            "      point [\n";
    appendVec3(text, "        %f %f %f,\n", position);
    appendVec3(text, "        %f %f %f,\n", axisEnd);
    text += "      ]\n"
            "    }\n"
            "    coordIndex [0, 1, -1]\n"
            "    color Color {\n"
            "      color [1.0 1.0 0.0]\n"
            "    }\n"
            "    colorIndex [0]\n"
            "    colorPerVertex FALSE\n"
            "  }\n"
            "}\n";
    writeShape(file, "VRML::drawSource", text);
}

void drawPoint(FILE** file, glm::vec3 position, glm::vec3 colour) {
    std::string text = "\n# Point\n"
                       "Shape {\n"
                       "  geometry PointSet {\n"
                       "    coord Coordinate {\n";
    appendVec3(text, "      point [ %f %f %f ]\n", position);
    text += "    }\n"
            "    color Color {\n";
    appendVec3(text, "      color [ %f %f %f ]\n", colour);
    text += "    }\n"
            "  }\n"
            "}\n\n";
    writeShape(file, "VRML::drawPoint", text);
}

// With colorPerVertex TRUE each end takes its own colour and the line blends between them; equal
// colours give a plain line.
void drawSegment(FILE** file, glm::vec3 from, glm::vec3 to, glm::vec3 colourFrom, glm::vec3 colourTo) {
    std::string text = "\n# Segment\n"
                       "Shape {\n"
                       "  geometry IndexedLineSet {\n"
                       "    coord Coordinate {\n"
                       "      point [\n";
    appendVec3(text, "        %f %f %f,\n", from);
    appendVec3(text, "        %f %f %f,\n", to);
    text += "      ]\n"
            "    }\n"
            "    coordIndex [0, 1, -1]\n"
            "    color Color {\n";
    appendf(text, "      color [%f %f %f ,%f %f %f]\n", colourFrom.x, colourFrom.y, colourFrom.z, colourTo.x,
            colourTo.y, colourTo.z);
    text += "    }\n"
            "    colorIndex [0, 1]\n"
            "    colorPerVertex TRUE\n"
            "  }\n"
            "}\n";
    writeShape(file, "VRML::drawSegment", text);
}

} // namespace VRML
