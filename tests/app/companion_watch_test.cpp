// The watch on the companion started when the window is shown: the
// configuration memo warns when UDP port 69 does not come to serve the images
// folder, and stays quiet when it does. The real kx-tftpd on loopback.
#include "app/companion_watch.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <QPlainTextEdit>

#include "common/pid_file.h"
#include "console/Unit1.h"
#include "tests/console/console_test_support.h"
#include "tests/support/tftpd_process.h"

namespace kx::test {
namespace {

using namespace std::chrono_literals;

class CompanionWatchTest : public ::testing::Test {
  protected:
    void SetUp() override { std::filesystem::create_directories(served_); }

    TftpRestartOptions Options(const std::filesystem::path& executable_dir) const {
        TftpRestartOptions options;
        options.pid_file = pid_file_;
        options.executable_dir = executable_dir;
        options.arguments = {"--address",  "127.0.0.1",       "--port",     std::to_string(port_),
                             "--folder",   served_.string(),  "--pid-file", pid_file_.string(),
                             "--log-file", log_file_.string()};
        return options;
    }

    QString Memo() const { return form_.Memo_set->toPlainText(); }
    QString Warning() const {
        return QStringLiteral("警告: UDP 69 端口的 TFTP 服务器不提供 ") + kFolder;
    }

    const QString kFolder = QStringLiteral("/bench/images");
    TempDir temp_;
    std::filesystem::path served_ = temp_.path() / "served";
    std::filesystem::path pid_file_ = TftpdPidFileIn(temp_.path());
    std::filesystem::path log_file_ = TftpdLogFileIn(temp_.path());
    std::filesystem::path bin_dir_ = std::filesystem::path(KX_TFTPD_PATH).parent_path();
    std::uint16_t port_ = FreeUdpPort();
    TestStation form_{[] {}};
};

TEST_F(CompanionWatchTest, NoServerFoundIsToldAtOnce) {
    WatchCompanion(form_, RestartTftpServer(Options(temp_.path() / "none")), kFolder, log_file_);
    EXPECT_EQ(Memo(), Warning() + "\n  kx-tftpd could not be started");
}

// The port held by something the restart cannot replace: the new server
// gives up after its wait for the port, and the memo says why.
TEST_F(CompanionWatchTest, APortHeldByAnotherIsToldWithTheServersReason) {
    const UniqueFd holder = HoldUdpPort(port_);

    WatchCompanion(form_, RestartTftpServer(Options(bin_dir_)), kFolder, log_file_);
    EXPECT_EQ(Memo(), "") << "told before the server's wait for the port ended";
    ASSERT_TRUE(WaitForEvents([&] { return !Memo().isEmpty(); }, 30s));
    const QStringList lines = Memo().split('\n');
    ASSERT_EQ(lines.size(), 2) << Memo().toStdString();
    EXPECT_EQ(lines[0], Warning());
    EXPECT_TRUE(lines[1].startsWith("  kx-tftpd ended: ")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(QString::number(port_))) << lines[1].toStdString();
}

TEST_F(CompanionWatchTest, AServingServerIsNotTold) {
    WatchCompanion(form_, RestartTftpServer(Options(bin_dir_)), kFolder, log_file_);
    std::optional<long> pid;
    ASSERT_TRUE(WaitForEvents([&] { return (pid = ReadPidFile(pid_file_)).has_value(); }));
    // Time for the watch to see the server's announcement, and more.
    WaitForEvents([] { return false; }, 1s);
    EXPECT_EQ(Memo(), "");
    ::kill(static_cast<pid_t>(*pid), SIGTERM);
    EXPECT_TRUE(WaitFor([&] { return !ProcessAlive(static_cast<pid_t>(*pid)); }));
}

}  // namespace
}  // namespace kx::test
