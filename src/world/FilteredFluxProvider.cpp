#include "world/FilteredFluxProvider.h"

#include "core/ErrorReporting.h"

#include <mutex>
#include <stdexcept>
#include <utility>

namespace {

struct ProviderSlot {
    std::mutex mutex;
    FilteredFluxProvider provider;
};

ProviderSlot& providerSlot() {
    static ProviderSlot slot;
    return slot;
}

FilteredFluxProvider installedProvider() {
    ProviderSlot& slot = providerSlot();
    const std::lock_guard<std::mutex> lock(slot.mutex);
    return slot.provider;
}

} // namespace

void setFilteredFluxProvider(FilteredFluxProvider provider) {
    ProviderSlot& slot = providerSlot();
    const std::lock_guard<std::mutex> lock(slot.mutex);
    slot.provider = std::move(provider);
}

bool hasFilteredFluxProvider() {
    return static_cast<bool>(installedProvider());
}

double providedFilteredFlux(const World& world) {
    // A copy, so that a long spectrum computation holds no lock and concurrent callers do not wait.
    const FilteredFluxProvider provider = installedProvider();
    if (!provider) {
        THROW_WITH_STACKTRACE(std::runtime_error,
                              "No filtered flux provider is installed: the Monte Carlo scaling cannot compute the "
                              "flux per pixel (the renderer library installs it at start-up).");
    }
    return provider(world);
}
