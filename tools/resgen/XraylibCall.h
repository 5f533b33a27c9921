#pragma once

// Calls into xraylib's C interface, whose functions report failures through a trailing xrl_error**.

#include <xraylib/xraylib.h>

#include <stdexcept>
#include <string>

// The value of a call that must succeed; throws std::runtime_error with xraylib's message otherwise.
template <class Call> double xrlChecked(const char* what, Call call) {
    xrl_error* error = nullptr;
    const double value = call(&error);
    if (error != nullptr) {
        const std::string message = std::string("xraylib ") + what + ": " + error->message;
        xrl_error_free(error);
        throw std::runtime_error(message);
    }
    return value;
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
