// The companion TFTP server killed in the middle of a transfer and started
// again, with the real kx-tftpd on loopback and curl as the client.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <string>

#include "app/restart_tftp_server.h"
#include "common/pid_file.h"
#include "tests/support/tftpd_process.h"

namespace kx::test {
namespace {

using namespace std::chrono_literals;

// A fetch of firmware.img; a slow one reads at 200 kB/s and gives up after
// 10 s (the whole file would take 20), since curl keeps waiting for a server
// that has vanished until its time runs out.
std::vector<std::string> Curl(std::uint16_t port, const std::filesystem::path& out,
                              bool slow = false) {
    std::vector<std::string> argv = {"curl", "-sS",       "--max-time", slow ? "10" : "60",
                                     "-o",   out.string()};
    if (slow) argv.insert(argv.end(), {"--limit-rate", "200k"});
    argv.push_back("tftp://127.0.0.1:" + std::to_string(port) + "/firmware.img");
    return argv;
}

std::uintmax_t SizeOf(const std::filesystem::path& path) {
    std::error_code ignored;
    const auto size = std::filesystem::file_size(path, ignored);
    return ignored ? 0 : size;
}

TEST(CompanionFaultTest, KilledMidTransferThenRestartedServesWhole) {
    TempDir temp;
    const auto served = temp.path() / "served";
    std::filesystem::create_directories(served);
    const Bytes image = Pattern(std::size_t{4} << 20, 7);
    WriteFile(served / "firmware.img", image);

    ServerProcess server(served, temp.path());
    ASSERT_TRUE(server.ready()) << server.Log();
    const pid_t killed = server.pid();
    const std::uint16_t port = server.port();

    // A slow fetch, so that the server dies with most of the file unsent.
    const auto partial = temp.path() / "partial.img";
    const pid_t fetch = Spawn(Curl(port, partial, true), temp.path() / "curl.out");
    ASSERT_GT(fetch, 0);
    ASSERT_TRUE(WaitFor([&] { return SizeOf(partial) > 0; })) << ReadText(temp.path() / "curl.out");
    ASSERT_EQ(::kill(killed, SIGKILL), 0);
    EXPECT_EQ(server.WaitForExit(), -1);  // ended by the signal, not by itself
    EXPECT_NE(WaitForChild(fetch), 0) << "the client reported a cut transfer as complete";
    EXPECT_LT(SizeOf(partial), image.size());
    // The log never calls the cut transfer done.
    EXPECT_EQ(server.Log().find("outcome=done"), std::string::npos) << server.Log();
    // SIGKILL leaves the pid file behind, naming a process that is gone.
    ASSERT_EQ(ReadPidFile(server.pid_file()), killed);

    // An unrelated process of ours must survive the restart.
    const pid_t bystander = Spawn({"sleep", "60"});
    ASSERT_GT(bystander, 0);
    TftpRestartOptions options;
    options.pid_file = server.pid_file();
    options.executable_dir = std::filesystem::path(KX_TFTPD_PATH).parent_path();
    options.arguments = {"--address",  "127.0.0.1",
                         "--port",     std::to_string(port),
                         "--folder",   served.string(),
                         "--pid-file", server.pid_file().string(),
                         "--log-file", server.log_file().string()};
    RestartTftpServer(options);
    std::optional<pid_t> restarted;
    ASSERT_TRUE(WaitFor([&] {
        restarted = ReadPidFile(server.pid_file());
        return restarted && *restarted != killed && ProcessAlive(*restarted);
    })) << server.Log();
    EXPECT_TRUE(ProcessAlive(bystander));

    const auto whole = temp.path() / "whole.img";
    EXPECT_EQ(RunCommand(Curl(port, whole), temp.path() / "curl2.out"), 0)
        << ReadText(temp.path() / "curl2.out");
    EXPECT_TRUE(ReadFile(whole) == image) << "the fetch after the restart differs";
    EXPECT_NE(server.Log().find("outcome=done"), std::string::npos) << server.Log();

    // The restarted server is not our child: end it by its pid.
    ::kill(*restarted, SIGTERM);
    EXPECT_TRUE(WaitFor([&] { return !ProcessAlive(*restarted); }));
    ::kill(bystander, SIGKILL);
    WaitForChild(bystander);
}

}  // namespace
}  // namespace kx::test
