#include "renderer/ResourceFileName.h"

#include "core/ErrorReporting.h"

#include <stdexcept>

void checkResourceFileName(const std::string& name) {
    const bool plain = !name.empty() && name != "." && name != ".." &&
                       name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
    if (!plain) {
        THROW_WITH_STACKTRACE(std::invalid_argument,
                              "Invalid resource file name: \"" + name + "\" (a plain file name is expected)");
    }
}
