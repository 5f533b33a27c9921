#include "core/GpuSupport.h"

#include "support/GpuTest.h"

#include <gtest/gtest.h>

TEST(GpuSupport, ReportsWhetherTheCudaPathsWereBuilt) {
#if defined(QUILLON_WITH_CUDA)
    EXPECT_TRUE(gpuSupportBuilt());
#else
    EXPECT_FALSE(gpuSupportBuilt());
    EXPECT_EQ(gpuDeviceCount(), 0);
#endif
}

TEST(GpuSupport, AnswersWithoutThrowingAndExplainsAMissingDevice) {
    EXPECT_GE(gpuDeviceCount(), 0);
    EXPECT_EQ(gpuAvailable(), gpuUnavailableReason().empty());
}

TEST(GpuSupport, RunsATrivialKernel) {
    QUILLON_REQUIRE_GPU();
    EXPECT_TRUE(gpuSelfTest());
}
