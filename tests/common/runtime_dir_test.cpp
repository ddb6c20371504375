#include "common/runtime_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/runtime_folder.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

class RuntimeDirTest : public ::testing::Test {
  protected:
    kx::test::PrivateRuntimeFolder folder_;
    fs::path root_ = folder_.Root();
};

TEST_F(RuntimeDirTest, CreatesPrivateDirectoriesUnderXdgRuntimeDir) {
    std::string error;
    auto ports = kx::StationPortsDir(&error);
    ASSERT_TRUE(ports) << error;
    EXPECT_EQ(*ports, root_ / "kx-station" / "ports");
    for (const auto& dir : {root_ / "kx-station", *ports}) {
        struct stat info {};
        ASSERT_EQ(::stat(dir.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
    EXPECT_EQ(*kx::TftpdPidFile(), root_ / "kx-station" / "tftpd.pid");
    EXPECT_EQ(*kx::TftpdLogFile(), root_ / "kx-station" / "kx-tftpd.log");
    EXPECT_EQ(*kx::StationLockFile(), root_ / "kx-station" / "station.lock");
    EXPECT_EQ(*kx::StationSocketFile(), root_ / "kx-station" / "station.sock");
}

TEST_F(RuntimeDirTest, RefusesDirectoryOpenToOthers) {
    fs::create_directory(root_ / "kx-station");
    ::chmod((root_ / "kx-station").c_str(), 0777);
    std::string error;
    EXPECT_FALSE(kx::StationRuntimeDir(&error));
    EXPECT_NE(error.find("open to other users"), std::string::npos);
}

TEST_F(RuntimeDirTest, RefusesSymbolicLinkInPlaceOfDirectory) {
    fs::create_directory(root_ / "elsewhere");
    ::chmod((root_ / "elsewhere").c_str(), 0700);
    fs::create_directory_symlink(root_ / "elsewhere", root_ / "kx-station");
    std::string error;
    EXPECT_FALSE(kx::StationRuntimeDir(&error));
    EXPECT_NE(error.find("not a directory"), std::string::npos);
}

TEST_F(RuntimeDirTest, FallsBackToTmpWithoutXdgRuntimeDir) {
    ::unsetenv("XDG_RUNTIME_DIR");  // NOLINT(concurrency-mt-unsafe)
    auto dir = kx::StationRuntimeDir();
    ASSERT_TRUE(dir);
    EXPECT_EQ(*dir, fs::path("/tmp/kx-station-" + std::to_string(::getuid())));
}

}  // namespace
}  // namespace kx
