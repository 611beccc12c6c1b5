// Every CUDA program initialises the driver before its first driver call; the tests do too.
#include <cuda.h>
#include <gtest/gtest.h>

namespace {

class DriverInit : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(CUDA_SUCCESS, cuInit(0)); }
};

[[maybe_unused]] const auto* const kDriverInit = ::testing::AddGlobalTestEnvironment(new DriverInit);

}  // namespace
