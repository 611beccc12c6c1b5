/*
 * Checks that a singleton whose first construction throws is built again on the next request and
 * then stays the same object.
 */
#include "morvanta/gpu/SimpleSingleton.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

int attempts = 0;

struct FailsOnce {
    int built_on;
    // The counter rises before the throw, so the surviving object holds 2.
    FailsOnce() : built_on(++attempts) {
        if (attempts == 1) throw std::runtime_error("first construction fails");
    }
};

}  // namespace

TEST(GpuSimpleSingleton, FailedConstructionIsTriedAgain) {
    using Singleton = morvanta::SimpleSingleton<FailsOnce>;
    EXPECT_THROW(Singleton::Instance(), std::runtime_error);
    FailsOnce& instance = Singleton::Instance();
    EXPECT_EQ(instance.built_on, 2);
    EXPECT_EQ(&Singleton::Instance(), &instance);
    EXPECT_EQ(attempts, 2);
}
