#include "core/ErrorReporting.h"

#include "support/LogCapture.h"

#include <boost/exception/get_error_info.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <gtest/gtest.h>

#include <stdexcept>

using boost::log::trivial::severity_level;

namespace {

template <typename E> void raise(const std::string& message) { THROW_WITH_STACKTRACE(E, message); }

template <typename E> void expectTwoRecordsAndCatchableAs(const char* message) {
    LogCapture capture;
    try {
        raise<E>(message);
        FAIL() << "no exception";
    } catch (const E& e) {
        EXPECT_STREQ(e.what(), message);
        EXPECT_NE(boost::get_error_info<boost::throw_function>(e), nullptr);
        EXPECT_NE(boost::get_error_info<boost::throw_line>(e), nullptr);
    }
    const auto errors = capture.messages(severity_level::error);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], message);
    EXPECT_EQ(errors[1].rfind("Associated stack : \n", 0), 0u) << errors[1];
    EXPECT_GT(errors[1].size(), std::string("Associated stack : \n").size());
    EXPECT_EQ(capture.records().size(), 2u);

    try {
        raise<E>(message);
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), message);
    }
}

} // namespace

TEST(ThrowWithStacktrace, WritesTwoErrorRecordsAndThrowsTheNamedType) {
    expectTwoRecordsAndCatchableAs<std::runtime_error>("Unsupported image data type");
    expectTwoRecordsAndCatchableAs<std::invalid_argument>("Cannot open file /tmp/a b.tif");
    expectTwoRecordsAndCatchableAs<std::out_of_range>("Index 7 out of range");
}

TEST(ThrowWithStacktrace, ThrowsSilentlyWhenErrorsAreFilteredOut) {
    boost::log::core::get()->set_filter(boost::log::trivial::severity >= severity_level::fatal);
    LogCapture capture;
    EXPECT_THROW(raise<std::runtime_error>("quiet"), std::runtime_error);
    EXPECT_TRUE(capture.records().empty());
    boost::log::core::get()->reset_filter();
}

TEST(ThrowWithStacktrace, ReRaisingACaughtExceptionKeepsItsMessage) {
    try {
        try {
            throw std::logic_error("unexpected key");
        } catch (const std::exception& e) {
            THROW_WITH_STACKTRACE(std::runtime_error, e.what());
        }
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "unexpected key");
    }
}
