#pragma once

#include <boost/log/trivial.hpp>

#include <boost/shared_ptr.hpp>

#include <mutex>
#include <string>
#include <vector>

// Collects the records that reach the logging core while it lives (severity and bare message).
class LogCapture {
public:
    struct Record {
        boost::log::trivial::severity_level severity;
        std::string message;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Record> records() const;
    // Records of exactly this severity.
    std::vector<std::string> messages(boost::log::trivial::severity_level severity) const;

    struct Backend; // the sink backend that stores records

private:
    boost::shared_ptr<void> sink_;
    boost::shared_ptr<Backend> backend_;
};

// Whether one of the messages is exactly this text.
bool contains(const std::vector<std::string>& messages, const std::string& text);
