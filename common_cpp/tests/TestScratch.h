#pragma once
// A fresh folder per test under $MORVANTA_TEST_SCRATCH (or the system's temporary folder).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace morvanta::test {

inline std::filesystem::path scratch_dir() {
    const char* root = std::getenv("MORVANTA_TEST_SCRATCH");
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path dir = root && *root ? std::filesystem::path(root) : std::filesystem::temp_directory_path();
    dir /= std::string("common_") + info->test_suite_name() + "_" + info->name();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace morvanta::test
