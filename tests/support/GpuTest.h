#pragma once

#include "core/GpuSupport.h"

#include <gtest/gtest.h>

// Skips the current test, saying why, when no CUDA device can be used.
#define QUILLON_REQUIRE_GPU()                                                                                   \
    do {                                                                                                        \
        if (!gpuAvailable()) {                                                                                  \
            GTEST_SKIP() << "needs a CUDA device: " << gpuUnavailableReason();                                  \
        }                                                                                                       \
    } while (false)
