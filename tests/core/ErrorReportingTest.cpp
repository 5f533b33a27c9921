/*
 * Checks what THROW_WITH_STACKTRACE logs and throws: the message, then the stack trace, then an
 * exception of the named type that carries its throw location. Tests throw through raise and,
 * where they check the log, read it from a LogCapture made beforehand. The trace's severity and
 * the log filter outlive a test, so a test that changes one puts it back.
 */
#include "core/ErrorReporting.h"

#include "support/LogCapture.h"

#include <boost/exception/get_error_info.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using boost::log::trivial::severity_level;

namespace {

template <typename E> void raise(const std::string& message) { THROW_WITH_STACKTRACE(E, message); }

template <typename E> void expectTwoRecordsAndCatchableAs(const char* message) {
    LogCapture capture;
    try {
        raise<E>(message);
        // FAIL returns from this function, so the record checks below run only after a caught
        // exception.
        FAIL() << "no exception";
    } catch (const E& e) {
        EXPECT_STREQ(e.what(), message);
        // E itself has no such data: get_error_info finds it through the boost::exception part of
        // the thrown object, and gives null without one.
        EXPECT_NE(boost::get_error_info<boost::throw_function>(e), nullptr);
        EXPECT_NE(boost::get_error_info<boost::throw_line>(e), nullptr);
    }
    const auto errors = capture.messages(severity_level::error);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], message);
    // rfind from position 0 matches only at the start. The trace itself varies by build, so beyond
    // this heading only its presence is checked.
    EXPECT_EQ(errors[1].rfind("Associated stack : \n", 0), 0u) << errors[1];
    EXPECT_GT(errors[1].size(), std::string("Associated stack : \n").size());
    EXPECT_EQ(capture.records().size(), 2u);

    // Callers may catch by the base class alone, and the message must survive that too.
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

// A program whose console is for words alone logs the stack trace below it, at debug; the message stays an
// error. The default is the desktop log's: both at error.
TEST(ThrowWithStacktrace, TheStackTraceTakesTheSeverityAProgramChose) {
    ASSERT_EQ(stackTraceSeverity(), severity_level::error);
    setStackTraceSeverity(severity_level::debug);
    LogCapture capture;
    EXPECT_THROW(raise<std::runtime_error>("Cannot open matrix file m.txt"), std::runtime_error);
    // Restored before the checks, since a failing ASSERT_EQ leaves the test early and later tests
    // would inherit debug.
    setStackTraceSeverity(severity_level::error);
    EXPECT_EQ(capture.messages(severity_level::error), std::vector<std::string>{"Cannot open matrix file m.txt"});
    const auto debug = capture.messages(severity_level::debug);
    ASSERT_EQ(debug.size(), 1u);
    EXPECT_EQ(debug[0].rfind("Associated stack : \n", 0), 0u) << debug[0];
}

TEST(ThrowWithStacktrace, ThrowsSilentlyWhenErrorsAreFilteredOut) {
    // Error ranks below fatal, so both records are dropped while the exception must still be
    // thrown.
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
            // The new exception needs its own copy of the text, as e is destroyed once this
            // handler is left.
            THROW_WITH_STACKTRACE(std::runtime_error, e.what());
        }
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "unexpected key");
    }
}
