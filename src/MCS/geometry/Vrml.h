#pragma once

// A VRML 2.0 picture of the Monte Carlo scene: geometry objects, the source and photon tracks. The caller
// opens a file with exportVrml, writes any number of shapes and closes it with VRML::close. Numbers are
// written with "%f" and integers with "%i".
//
// The text goes to a temporary file beside the final one and is renamed onto it by VRML::close, so an
// interrupted export never leaves a partial ".wrl" under the real name. Every writer writes its shape while
// holding the stream's lock: the navigator's threads may draw tracks into one file at once.

#include <glm/vec3.hpp>

#include <cstdio>
#include <memory>
#include <string>

struct BaseObject;
class ConeBeamSource;

// Opens path for writing into *file and writes the VRML header. Throws std::invalid_argument naming the path
// when it does not end in "wrl" (*file is then left as it was), std::runtime_error when it cannot be opened.
void exportVrml(FILE** file, const std::string& path);

namespace VRML {

// Closes the stream and puts the file under its name; *file becomes null. Nothing happens for a null
// handle. Throws std::runtime_error when the text could not be written or renamed.
void close(FILE** file);

// Writes an object according to its kind (type 0 writes nothing). Throws std::runtime_error for an oriented
// box in wireframe, which is not supported.
void drawObject(FILE** file, const std::shared_ptr<BaseObject>& object, bool wireframe, glm::vec3 colour,
                float transparency);
void drawWireBox(FILE** file, glm::vec3 min, glm::vec3 max, glm::vec3 colour);
void drawSolidBox(FILE** file, glm::vec3 min, glm::vec3 max, glm::vec3 colour, float transparency);
// The source point and a unit segment along its cone axis.
void drawSource(FILE** file, const std::shared_ptr<ConeBeamSource>& source);
void drawPoint(FILE** file, glm::vec3 position, glm::vec3 colour);
void drawSegment(FILE** file, glm::vec3 from, glm::vec3 to, glm::vec3 colourFrom, glm::vec3 colourTo);

} // namespace VRML

// Every writer throws std::invalid_argument when the handle, or the stream it points to, is null.
