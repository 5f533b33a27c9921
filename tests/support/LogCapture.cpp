#include "support/LogCapture.h"

#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>

namespace logging = boost::log;

struct LogCapture::Backend : logging::sinks::basic_sink_backend<logging::sinks::synchronized_feeding> {
    mutable std::mutex mutex;
    std::vector<Record> records;

    void consume(const logging::record_view& rec) {
        Record r{logging::trivial::info, {}};
        if (auto severity = logging::extract<logging::trivial::severity_level>("Severity", rec)) {
            r.severity = *severity;
        }
        if (auto message = logging::extract<std::string>("Message", rec)) {
            r.message = *message;
        }
        std::lock_guard<std::mutex> lock(mutex);
        records.push_back(std::move(r));
    }
};

using CaptureSink = logging::sinks::synchronous_sink<LogCapture::Backend>;

LogCapture::LogCapture() : backend_(boost::make_shared<Backend>()) {
    auto sink = boost::make_shared<CaptureSink>(backend_);
    logging::core::get()->add_sink(sink);
    sink_ = sink;
}

LogCapture::~LogCapture() {
    logging::core::get()->remove_sink(boost::static_pointer_cast<CaptureSink>(sink_));
}

std::vector<LogCapture::Record> LogCapture::records() const {
    std::lock_guard<std::mutex> lock(backend_->mutex);
    return backend_->records;
}

std::vector<std::string> LogCapture::messages(logging::trivial::severity_level severity) const {
    std::vector<std::string> result;
    for (const Record& r : records()) {
        if (r.severity == severity) {
            result.push_back(r.message);
        }
    }
    return result;
}

bool contains(const std::vector<std::string>& messages, const std::string& text) {
    return std::find(messages.begin(), messages.end(), text) != messages.end();
}
