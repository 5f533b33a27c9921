#pragma once

// Checked calls into the xraylib C library (Debian package libxrl-dev), the source of the physical data
// that the generator writes. xraylib reports failures (an atomic number or energy outside its tables)
// through an xrl_error out-parameter; a generated number must never come from a failed evaluation, so
// every failure becomes a std::runtime_error naming the call.

#include <xraylib/xraylib.h>

#include <stdexcept>
#include <string>

// The value of a call that must succeed: call(&error) runs the xraylib function; throws
// std::runtime_error with xraylib's message when it fails.
template <class Call> double xrlChecked(const char* what, Call call) {
    xrl_error* error = nullptr;
    const double value = call(&error);
    if (error != nullptr) {
        const std::string message =
            std::string("xraylib ") + what + " failed: " + (error->message != nullptr ? error->message : "no message");
        xrl_error_free(error);
        throw std::runtime_error(message);
    }
    return value;
}

// xrlChecked for a plain function: xrlCall("CS_Total", CS_Total, Z, E).
template <typename Function, typename... Args> double xrlCall(const char* name, Function function, Args... args) {
    return xrlChecked(name, [&](xrl_error** error) { return function(args..., error); });
}

// The value of a call for data that may be absent (a line or transition an element does not have): 0 then.
template <class Call> double xrlOrZero(Call call) {
    xrl_error* error = nullptr;
    const double value = call(&error);
    if (error != nullptr) {
        xrl_error_free(error);
        return 0.0;
    }
    return value;
}

// The chemical symbol of element Z as xraylib spells it.
std::string xrlSymbol(int Z);
