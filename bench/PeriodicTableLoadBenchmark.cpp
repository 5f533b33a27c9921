// Time to load the periodic table (92 elements with their optical tables) from the generated resources.
// Run: build/release/bin/bench_periodic_table_load

#include "world/PeriodicTable.h"

#include <benchmark/benchmark.h>
#include <boost/filesystem/operations.hpp>
#include <boost/log/core.hpp>

#include <string>

namespace {

void loadPeriodicTable(benchmark::State& state) {
    const std::string resources = QUILLON_RESOURCES_DIR;
    if (!boost::filesystem::exists(resources + "/elements/abbr")) {
        state.SkipWithError(("no generated element data in " + resources).c_str());
        return;
    }
    boost::log::core::get()->set_logging_enabled(false); // one info line per load would clutter the output
    PeriodicTable& table = PeriodicTable::getInstance(false);
    for (auto _ : state) {
        table.load(resources);
    }
    state.counters["elements"] = static_cast<double>(table.getElementNames().size() - 1);
}

} // namespace

BENCHMARK(loadPeriodicTable)->Unit(benchmark::kMillisecond);
