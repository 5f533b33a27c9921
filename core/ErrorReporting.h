#pragma once

// The one way a failure is raised: two records in the log (the message at error, then the stack trace after
// "Associated stack : " at the severity of stack traces, error unless a program chose another; none where the
// system gives no frames, as in some threads), then the exception, carrying the stack trace and the throw
// location as Boost error information. Handlers catch it as the plain standard type.
//
//     THROW_WITH_STACKTRACE(std::invalid_argument, "Cannot open file " + path.string());

#include "core/Logger.h"

#include <boost/exception/enable_error_info.hpp>
#include <boost/exception/error_info.hpp>
#include <boost/exception/info.hpp>
#include <boost/stacktrace/stacktrace.hpp>
#include <boost/throw_exception.hpp>

#include <string>

// The severity of the stack trace records of raised failures. Error by default: the desktop program's log
// file keeps them beside the message, where its log viewer and log sender look for them. A program whose
// console is for its user's words alone (QuillonCmd) sets debug, below that console's threshold: a stack
// trace is a developer's detail. Safe to call from any thread; set once at start.
void setStackTraceSeverity(boost::log::trivial::severity_level severity);
boost::log::trivial::severity_level stackTraceSeverity();

// Expanded at the throw site so that the tag type, the function signature, the file and the line are the
// throwing function's own. The message expression is evaluated once.
#define THROW_WITH_STACKTRACE(ExceptionType, message)                                                       \
    do {                                                                                                    \
        struct tag_stacktrace;                                                                              \
        using QuillonTracedError_ = ::boost::error_info<tag_stacktrace, ::boost::stacktrace::stacktrace>;   \
        const ::std::string quillonRaiseMessage_(message);                                                  \
        BOOST_LOG_SEV(::globalLogger(), ::boost::log::trivial::error)                                       \
            << ExceptionType(quillonRaiseMessage_).what();                                                  \
        const ::boost::stacktrace::stacktrace quillonRaiseTrace_;                                           \
        if (!quillonRaiseTrace_.empty()) {                                                                  \
            BOOST_LOG_SEV(::globalLogger(), ::stackTraceSeverity())                                         \
                << "Associated stack : \n"                                                                  \
                << quillonRaiseTrace_;                                                                      \
        }                                                                                                   \
        BOOST_THROW_EXCEPTION(::boost::enable_error_info(ExceptionType(quillonRaiseMessage_))               \
                              << QuillonTracedError_(quillonRaiseTrace_));                                  \
    } while (false)
