/*
 * Turns an int setting into the one-byte scatter limit; the range check comes before the cast, so
 * -1 through 127 come back unchanged.
 */
#include "MCS/global/GlobalSimulationParameters.h"

#include "core/ErrorReporting.h"

#include <stdexcept>
#include <string>

std::int8_t maxScatteringFromSetting(int maxScatter) {
    if (maxScatter < -1 || maxScatter > 127) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "The maximum number of scatterings must lie between -1 (no limit) "
                                                     "and 127, not " +
                                                         std::to_string(maxScatter));
    }
    return static_cast<std::int8_t>(maxScatter);
}
