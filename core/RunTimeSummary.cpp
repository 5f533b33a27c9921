#include "core/RunTimeSummary.h"

#include "core/Logger.h"

#include <cmath>
#include <string>

void RunTimeSummary::add(const std::string& stage, double ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    stages_[stage] += ms;
}

double RunTimeSummary::total(const std::string& stage) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = stages_.find(stage);
    return it == stages_.end() ? 0.0 : it->second;
}

void RunTimeSummary::print(const std::string& header) const {
    std::lock_guard<std::mutex> lock(mutex_);
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << header;
    for (const auto& [stage, ms] : stages_) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "\t" << stage << "\t" << formatDuration(ms);
    }
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "==============================================";
}

std::string formatDuration(double ms) {
    const auto takeWhole = [&ms](double unit) {
        const double whole = std::floor(ms / unit);
        ms -= whole * unit;
        return static_cast<long long>(whole);
    };
    const long long d = takeWhole(86400000.0);
    const long long h = takeWhole(3600000.0);
    const long long m = takeWhole(60000.0);
    const long long s = takeWhole(1000.0);

    std::string text;
    if (d != 0) {
        text += std::to_string(d) + " d ";
    }
    if (d != 0 || h != 0) {
        text += std::to_string(h) + " h ";
    }
    if (d != 0 || h != 0 || m != 0) {
        text += std::to_string(m) + " m ";
    }
    if (d != 0 || h != 0 || m != 0 || s != 0) {
        text += std::to_string(s) + " s ";
    }
    return text + std::to_string(static_cast<long long>(std::floor(ms))) + " ms";
}
