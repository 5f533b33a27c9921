#include "Generators.h"

void writeTubeSpectra(const boost::filesystem::path& /*resources*/) {}
