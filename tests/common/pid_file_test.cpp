// The pid file: what counts as a recorded process id, and that a file is
// removed only while it names this process.
#include "common/pid_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/runtime_folder.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

class PidFileTest : public ::testing::Test {
  protected:
    void Put(const std::string& text) const { std::ofstream(path_, std::ios::binary) << text; }
    kx::test::PrivateRuntimeFolder folder_;
    fs::path path_ = folder_.Root() / "server.pid";
};

TEST_F(PidFileTest, ReadsOnlyAWholeProcessId) {
    const struct {
        const char* text;
        std::optional<long> pid;
    } cases[] = {
        {"1234\n", 1234},
        {"1234", 1234},
        {"1\n", 1},
        {"0\n", std::nullopt},
        {"-5\n", std::nullopt},
        {"", std::nullopt},
        {"12a\n", std::nullopt},
        {" 12\n", std::nullopt},
        {"12\n\n", std::nullopt},
        {"1073741824\n", std::nullopt},
        {"99999999999999999999\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Put(c.text);
        EXPECT_EQ(kx::ReadPidFile(path_), c.pid);
    }
}

TEST_F(PidFileTest, MissingFileOrLinkHoldsNoId) {
    EXPECT_EQ(kx::ReadPidFile(path_), std::nullopt);
    Put("1234\n");
    fs::create_symlink(path_, folder_.Root() / "link.pid");
    EXPECT_EQ(kx::ReadPidFile(folder_.Root() / "link.pid"), std::nullopt);
}

TEST_F(PidFileTest, WritesThisProcessAndRemovesOnlyItsOwnFile) {
    {
        kx::PidFile file;
        std::string error;
        ASSERT_TRUE(file.Write(path_, &error)) << error;
        EXPECT_EQ(kx::ReadPidFile(path_), ::getpid());
    }
    EXPECT_FALSE(fs::exists(path_));

    kx::PidFile file;
    std::string error;
    ASSERT_TRUE(file.Write(path_, &error)) << error;
    Put("1\n");  // a newer server took the file over
    file.Remove();
    EXPECT_EQ(kx::ReadPidFile(path_), 1);
}

TEST_F(PidFileTest, WriteSaysWhyItFailed) {
    kx::PidFile file;
    std::string error;
    EXPECT_FALSE(file.Write(folder_.Root() / "missing" / "server.pid", &error));
    EXPECT_NE(error.find("cannot write"), std::string::npos);
}

}  // namespace
}  // namespace kx
