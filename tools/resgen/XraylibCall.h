#pragma once

// Checked calls into the xraylib C library (Debian package libxrl-dev), the source of the physical data
// that the generator writes. xraylib reports failures (an atomic number or energy outside its tables)
// through an xrl_error out-parameter; a generated number must never come from a failed evaluation, so
// every failure becomes a std::runtime_error naming the call.

#include <xraylib/xraylib.h>

#include <stdexcept>
#include <string>

template <typename Function, typename... Args>
double xrlCall(const char* name, Function function, Args... args) {
    xrl_error* error = nullptr;
    const double value = function(args..., &error);
    if (error != nullptr) {
        std::string message = std::string("xraylib ") + name + " failed: " +
                              (error->message != nullptr ? error->message : "no message");
        xrl_error_free(error);
        throw std::runtime_error(message);
    }
    return value;
}

// The chemical symbol of element Z as xraylib spells it.
std::string xrlSymbol(int Z);
