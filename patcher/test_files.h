// A scratch directory for tests that need real files, removed when the test ends.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace patcher {

// Gives each test its own directory under the system temp directory, named from the process id and
// the test's name, so that two test processes running side by side never share files.
class TempDirTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::temp_directory_path() /
               ("qxpatcher_" + std::to_string(::getpid()) + "_" + info->name());
        // Removes whatever a crashed earlier run left under the same name, so that each test
        // starts with an empty directory.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::string write(const std::string& name, const std::string& bytes) const {
        // The unnamed stream is closed at the end of this statement, so the bytes are on disk
        // before the path is returned.
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
        return path(name);
    }
    // Reads the bytes unchanged, because binary mode does no CR LF translation.
    std::string read(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    std::filesystem::path dir_;
};

}  // namespace patcher
