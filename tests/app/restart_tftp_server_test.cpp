// The companion server's restart, with the real kx-tftpd on loopback.
#include "app/restart_tftp_server.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <fstream>

#include "common/pid_file.h"
#include "tests/support/tftpd_process.h"
#include "tftp/tftp_packet.h"

namespace kx::test {
namespace {

using namespace std::chrono_literals;

class RestartTftpServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(served_);
        std::filesystem::create_directories(empty_);
        WriteFile(served_ / "firmware.img", Pattern(100));
    }

    void TearDown() override {
        // Servers started by the restart are not our children: end them by pid.
        for (pid_t pid : started_) {
            ::kill(pid, SIGTERM);
            EXPECT_TRUE(WaitFor([&] { return !ProcessAlive(pid); }));
        }
    }

    TftpRestartOptions Options(const std::filesystem::path& executable_dir,
                               const std::string& search_path) {
        TftpRestartOptions options;
        options.pid_file = pid_file_;
        options.executable_dir = executable_dir;
        options.search_path = search_path;
        options.arguments = {"--address",  "127.0.0.1",       "--port",     std::to_string(port_),
                             "--folder",   served_.string(),  "--pid-file", pid_file_.string(),
                             "--log-file", log_file_.string()};
        return options;
    }

    // Waits for a server other than previous to record itself, and checks it
    // is a detached kx-tftpd that serves.
    std::optional<pid_t> AwaitNewServer(std::optional<pid_t> previous) {
        std::optional<pid_t> pid;
        if (!WaitFor([&] {
                pid = ReadPidFile(pid_file_);
                return pid && pid != previous && ProcessAlive(*pid);
            })) {
            ADD_FAILURE() << "no new server recorded itself; log:\n" << ReadText(log_file_);
            return std::nullopt;
        }
        started_.push_back(*pid);
        EXPECT_EQ(
            std::filesystem::read_symlink("/proc/" + std::to_string(*pid) + "/exe").filename(),
            "kx-tftpd");
        EXPECT_NE(::getsid(*pid), ::getsid(0)) << "still in the caller's session";
        UdpClient client;
        client.SendTo(port_,
                      tftp::EncodeRequest(tftp::Opcode::kReadRequest, "firmware.img", "octet"));
        auto data = client.Receive();
        EXPECT_TRUE(data && data->bytes.size() == 4 + 100);
        return pid;
    }

    static bool NoChildrenLeft() {
        int status = 0;
        return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
    }

    TempDir temp_;
    std::filesystem::path served_ = temp_.path() / "served";
    std::filesystem::path empty_ = temp_.path() / "empty";
    std::filesystem::path pid_file_ = TftpdPidFileIn(temp_.path());
    std::filesystem::path log_file_ = TftpdLogFileIn(temp_.path());
    std::filesystem::path bin_dir_ = std::filesystem::path(KX_TFTPD_PATH).parent_path();
    std::uint16_t port_ = FreeUdpPort();
    std::vector<pid_t> started_;
};

TftpServerState AwaitOutcome(TftpServerWatch& watch) {
    TftpServerState state = watch.Check();
    WaitFor([&] { return (state = watch.Check()) != TftpServerState::kStarting; });
    return state;
}

TEST_F(RestartTftpServerTest, ReplacesARunningServer) {
    ServerProcess old_server(served_, temp_.path());
    ASSERT_TRUE(old_server.ready());
    const pid_t old_pid = old_server.pid();
    port_ = old_server.port();

    TftpServerWatch watch = RestartTftpServer(Options(bin_dir_, ""));
    EXPECT_EQ(old_server.WaitForExit(), 0) << "the old server was not asked to end";
    EXPECT_EQ(AwaitOutcome(watch), TftpServerState::kServing) << ReadText(log_file_);
    ASSERT_TRUE(AwaitNewServer(old_pid));
    EXPECT_TRUE(NoChildrenLeft()) << "the new server is a child (or a zombie) of the caller";
}

// The bench's fixtures reach the server started: it serves each on its
// interface (loopback here, which any user may bind a socket to) and names
// it in its log.
TEST_F(RestartTftpServerTest, PassesTheFixturesOn) {
    EXPECT_EQ(CompanionFixtureArguments(
                  {{"left", "/dev/ttyUSB0", "lo"}, {"right", "/dev/ttyUSB1", "eth1.102"}}),
              (std::vector<std::string>{"--fixture", "left=lo", "--fixture", "right=eth1.102"}));
    EXPECT_TRUE(CompanionFixtureArguments({}).empty());

    TftpRestartOptions options = Options(bin_dir_, "");
    const auto fixtures = CompanionFixtureArguments({{"left", "/dev/ttyUSB0", "lo"}});
    options.arguments.insert(options.arguments.end(), fixtures.begin(), fixtures.end());
    TftpServerWatch watch = RestartTftpServer(options);
    EXPECT_EQ(AwaitOutcome(watch), TftpServerState::kServing) << ReadText(log_file_);
    ASSERT_TRUE(AwaitNewServer(std::nullopt));
    EXPECT_TRUE(WaitFor([&] {
        return ReadText(log_file_).find("fixture left: 127.0.0.1:") != std::string::npos;
    })) << ReadText(log_file_);
    EXPECT_NE(ReadText(log_file_).find("for fixtures left on lo"), std::string::npos);
}

// A fixture whose interface is missing (its adapter unplugged) leaves the
// companion serving the others, and the watch sees it serving.
TEST_F(RestartTftpServerTest, AFixtureOnAMissingInterfaceLeavesTheOthersServed) {
    TftpRestartOptions options = Options(bin_dir_, "");
    const auto fixtures = CompanionFixtureArguments(
        {{"unplugged", "/dev/ttyUSB0", "kxnone0"}, {"left", "/dev/ttyUSB1", "lo"}});
    options.arguments.insert(options.arguments.end(), fixtures.begin(), fixtures.end());
    TftpServerWatch watch = RestartTftpServer(options);
    EXPECT_EQ(AwaitOutcome(watch), TftpServerState::kServing) << ReadText(log_file_);
    ASSERT_TRUE(AwaitNewServer(std::nullopt));
    EXPECT_NE(ReadText(log_file_).find("fixture unplugged: cannot take interface kxnone0"),
              std::string::npos)
        << ReadText(log_file_);
    EXPECT_TRUE(WaitFor([&] {
        return ReadText(log_file_).find("fixture left: 127.0.0.1:") != std::string::npos;
    })) << ReadText(log_file_);
}

// The installed server has a file capability, which makes it non-dumpable:
// its /proc/PID/exe is then unreadable to its own user. A process of ours
// named kx-tftpd and made non-dumpable stands for it.
TEST_F(RestartTftpServerTest, StopsANonDumpableServer) {
    const pid_t server = ::fork();
    ASSERT_GE(server, 0);
    if (server == 0) {
        ::prctl(PR_SET_NAME, "kx-tftpd", 0, 0, 0);
        ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
        for (;;) ::pause();
    }
    ASSERT_TRUE(WaitFor([&] {
        return ReadText("/proc/" + std::to_string(server) + "/status")
            .starts_with("Name:\tkx-tftpd");
    }));
    { std::ofstream(pid_file_) << server << "\n"; }
    RestartTftpServer(Options(empty_, empty_.string()));
    int status = 0;
    const bool ended = WaitFor([&] { return ::waitpid(server, &status, WNOHANG) == server; });
    if (!ended) {
        ::kill(server, SIGKILL);
        ::waitpid(server, &status, 0);
    }
    EXPECT_TRUE(ended) << "the server was not asked to end";
    EXPECT_TRUE(ended && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

TEST(TftpServerStatusTest, NamesOnlyAKxTftpdOfTheUser) {
    struct Case {
        const char* status;
        bool ours;
    };
    const Case cases[] = {
        {"Name:\tkx-tftpd\nUmask:\t0022\nState:\tS (sleeping)\nUid:\t1000\t1000\t1000\t1000\n",
         true},
        {"Name:\tkx-tftpd\nUid:\t1000\t0\t0\t0\n", true},  // effective user changed
        {"Name:\tkx-tftpd\nUid:\t0\t1000\t1000\t1000\n", false},
        {"Name:\tkx-tftpd\nUid:\t10000\t10000\t10000\t10000\n", false},
        {"Name:\tkx-tftpd\nUid:\t100\t100\t100\t100\n", false},
        {"Name:\tkx-tftpd2\nUid:\t1000\t1000\t1000\t1000\n", false},
        {"Name:\tsleep\nUid:\t1000\t1000\t1000\t1000\n", false},
        {"Name:\tkx-tftpd\n", false},
        {"Uid:\t1000\t1000\t1000\t1000\n", false},
        {"Name:\tkx-tftpd\nUid:\t\n", false},
        {"Name:\tkx-tftpd\nUid:\t-1000\n", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsTftpServerStatus(c.status, 1000), c.ours) << c.status;
}

// A port held by something that is not our server: the new server gives up
// after its wait for the port, and the watch says it does not serve.
TEST_F(RestartTftpServerTest, WatchSaysWhenThePortStaysHeld) {
    const UniqueFd holder = HoldUdpPort(port_);

    TftpServerWatch watch = RestartTftpServer(Options(bin_dir_, ""));
    EXPECT_EQ(watch.Check(), TftpServerState::kStarting);
    EXPECT_EQ(AwaitOutcome(watch), TftpServerState::kNotServing);
    EXPECT_EQ(watch.Check(), TftpServerState::kNotServing);
    EXPECT_FALSE(std::filesystem::exists(pid_file_));
}

TEST_F(RestartTftpServerTest, LeavesAnUnrelatedProcessAlone) {
    const pid_t sleeper = Spawn({"sleep", "30"});
    ASSERT_GT(sleeper, 0);
    for (const std::string& text : {std::to_string(sleeper) + "\n", std::string("junk"),
                                    std::string(""), std::to_string(sleeper) + "x"}) {
        { std::ofstream(pid_file_) << text; }
        RestartTftpServer(Options(empty_, empty_.string()));
        EXPECT_EQ(ReadText(pid_file_), text);
    }
    // With the server available the stale file is replaced, and still the
    // process it named is not signalled.
    { std::ofstream(pid_file_) << sleeper << "\n"; }
    RestartTftpServer(Options(bin_dir_, ""));
    ASSERT_TRUE(AwaitNewServer(sleeper));
    EXPECT_TRUE(ProcessAlive(sleeper));
    ::kill(sleeper, SIGKILL);
    WaitForChild(sleeper);
}

TEST_F(RestartTftpServerTest, FindsTheServerOnPath) {
    // Relative PATH entries are skipped; absolute ones are searched in order.
    RestartTftpServer(Options(empty_, "bin:" + empty_.string() + "::" + bin_dir_.string()));
    ASSERT_TRUE(AwaitNewServer(std::nullopt));
}

TEST_F(RestartTftpServerTest, WithNoServerFoundTheCallerGoesOn) {
    EXPECT_EQ(RestartTftpServer(Options(empty_, "relative:" + empty_.string())).Check(),
              TftpServerState::kNotServing);
    TftpRestartOptions nothing;  // no pid file, no folder, no PATH
    EXPECT_EQ(RestartTftpServer(nothing).Check(), TftpServerState::kNotServing);
    EXPECT_FALSE(std::filesystem::exists(pid_file_));
    EXPECT_TRUE(NoChildrenLeft());
}

}  // namespace
}  // namespace kx::test
