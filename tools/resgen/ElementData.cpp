#include "Generators.h"

void writeElementData(const boost::filesystem::path& /*resources*/) {}
