// The real kx-station reads the bench's fixtures.conf and starts its
// companion with them: the companion's log lists each fixture. A bad file
// leaves the companion serving one network, as with no file. Run in the
// test's own network namespace (UDP port 69 is the companion's there), with
// its own configuration, runtime and data folders.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "common/pid_file.h"
#include "tests/support/tftpd_process.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;

class StationFixturesTest : public ::testing::Test {
  protected:
    // Starts the station with fixtures.conf holding text (and more
    // arguments), waits for its companion's start line, ends both, and gives
    // the line back.
    std::string CompanionStartLine(const std::string& text,
                                   const std::vector<std::string>& more = {}) {
        const fs::path config = temp_.path() / "config";
        const fs::path runtime = temp_.path() / "runtime";
        fs::create_directories(config / "kx-station");
        fs::create_directories(temp_.path() / "images");
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        std::ofstream(config / "kx-station" / "fixtures.conf") << text;
        // Read by the station started next; this process has no other thread.
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (temp_.path() / "data").c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        std::vector<std::string> arguments = {KX_STATION_PATH,
                                              "--images-dir",
                                              (temp_.path() / "images").string(),
                                              "--records-dir",
                                              (temp_.path() / "records").string(),
                                              "--line-db",
                                              "none"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        const pid_t station = Spawn(arguments, temp_.path() / "station.out");
        const fs::path log = runtime / "kx-station" / "kx-tftpd.log";
        std::string line;
        WaitFor([&] {
            const std::string text = ReadText(log);
            const auto at = text.find("started: ");
            if (at == std::string::npos || text.find('\n', at) == std::string::npos) return false;
            line = text.substr(at, text.find('\n', at) - at);
            return true;
        });
        ::kill(station, SIGTERM);
        WaitForChild(station);
        if (const auto companion = ReadPidFile(runtime / "kx-station" / "tftpd.pid")) {
            ::kill(static_cast<pid_t>(*companion), SIGTERM);
            WaitFor([&] { return !ProcessAlive(static_cast<pid_t>(*companion)); });
        }
        fs::remove_all(runtime);
        EXPECT_FALSE(line.empty()) << ReadText(temp_.path() / "station.out");
        return line;
    }

    TempDir temp_{"kx-station-fixtures"};
};

TEST_F(StationFixturesTest, CompanionServesTheFixturesOfTheFile) {
    const std::string line = CompanionStartLine(
        "# the bench\n"
        "fixture = left port=/dev/ttyS0 interface=lo\n");
    EXPECT_TRUE(line.ends_with(":69 for fixtures left on lo")) << line;
}

TEST_F(StationFixturesTest, ABadFileServesOneNetwork) {
    const std::string line = CompanionStartLine("fixture = left port=/dev/ttyS0\n");
    EXPECT_TRUE(line.ends_with(":69")) << line;
}

TEST_F(StationFixturesTest, FixturesOptionReplacesTheSettingsFile) {
    const fs::path file = temp_.path() / "bench.conf";
    std::ofstream(file) << "fixture = right port=/dev/ttyS1 interface=lo\n";
    const std::string line = CompanionStartLine("fixture = left port=/dev/ttyS0 interface=lo\n",
                                                {"--fixtures", file.string()});
    EXPECT_TRUE(line.ends_with(":69 for fixtures right on lo")) << line;
}

TEST_F(StationFixturesTest, MissingFixturesFileIsRefusedAtStart) {
    const pid_t station =
        Spawn({KX_STATION_PATH, "--fixtures", (temp_.path() / "missing.conf").string()},
              temp_.path() / "station.out");
    EXPECT_EQ(WaitForChild(station), 2);
    EXPECT_NE(ReadText(temp_.path() / "station.out").find("No fixtures file"), std::string::npos)
        << ReadText(temp_.path() / "station.out");
}

}  // namespace
}  // namespace kx::test
