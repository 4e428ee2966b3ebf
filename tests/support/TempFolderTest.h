#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

// A test fixture with a private folder per test; the random suffix keeps
// parallel ctest runs apart.
class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("tovo-") + info->test_suite_name() + "-" + info->name() + "-"
                         + std::to_string(std::random_device{}());
        for (char& c : name) {
            if (c == '/')
                c = '_';
        }
        folder = std::filesystem::temp_directory_path() / name;
        std::filesystem::create_directories(folder);
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::filesystem::path folder;
};
