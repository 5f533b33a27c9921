#pragma once

#include <string>

// Names that a project gives for files of the resources directory (a spectrum file, a tube anode) are joined
// to a resources folder: a name must stay a plain file name inside it. Raises std::invalid_argument for an
// empty name, "." or "..", or a name holding a path separator or a NUL character.
void checkResourceFileName(const std::string& name);
