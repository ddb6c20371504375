// What the server says when it cannot start, word for word as the log and
// the console show it: the system's own words after what was being done,
// and the address refused in words of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/temp_dir.h"
#include "tftpd/stop_signal.h"
#include "tftpd/transfer_log.h"
#include "tftpd/udp_server.h"
#include "tftpd/udp_socket.h"

namespace kx::tftpd {
namespace {

std::string OpenFails(const ServerConfig& config) {
    TransferLog log;
    log.Open({});
    TftpServer server(config, log);
    const StopSignal stop;
    std::string error;
    EXPECT_FALSE(server.Open(stop.Get(), &error));
    return error;
}

TEST(TftpdStartFailureTest, SaysWhatStoppedTheStart) {
    const test::TempDir temp;
    const std::string missing = (temp.path() / "missing").string();
    const std::string file = (temp.path() / "a file").string();
    { std::ofstream(temp.path() / "a file") << "x"; }

    // A port held by another socket, given up on at once.
    const int holder = net::NewUdpSocket();
    ASSERT_GE(holder, 0);
    in_addr loopback{};
    ASSERT_TRUE(net::ParseAddress("127.0.0.1", loopback));
    ASSERT_TRUE(net::Bind(holder, loopback, 0));
    const std::uint16_t taken = net::LocalPort(holder);

    const struct {
        std::string folder;
        std::string address;
        std::uint16_t port;
        std::string said;
    } cases[] = {
        {missing, "127.0.0.1", 0, "cannot open folder " + missing + ": No such file or directory"},
        {file, "127.0.0.1", 0, "cannot open folder " + file + ": Not a directory"},
        {temp.path().string(), "127.0.0.256", 0, "not an IPv4 address: 127.0.0.256"},
        {temp.path().string(), "127.0.0.1", taken,
         "cannot bind UDP 127.0.0.1:" + std::to_string(taken) + ": Address already in use"},
    };
    for (const auto& one : cases) {
        ServerConfig config;
        config.folder = one.folder;
        config.address = one.address;
        config.port = one.port;
        config.bind_wait = std::chrono::milliseconds(0);
        config.transfer_threads = 1;
        EXPECT_EQ(OpenFails(config), one.said);
    }
    net::Close(holder);
}

// A fixture whose interface does not exist does not stop the start: the log
// names it, and says that no fixture is served yet. A port held on the
// fixture's interface still does, named.
TEST(TftpdStartFailureTest, FixtureOnAMissingInterface) {
    const test::TempDir temp;
    ServerConfig config;
    config.folder = temp.path();
    config.address = "127.0.0.1";
    config.port = 0;
    config.transfer_threads = 1;
    config.fixtures = {{"left", "kxnone0"}};
    {
        TransferLog log;
        ASSERT_FALSE(log.Open(temp.path() / "kx-tftpd.log"));
        TftpServer server(config, log);
        const StopSignal stop;
        std::string error;
        EXPECT_TRUE(server.Open(stop.Get(), &error)) << error;
        EXPECT_NE(server.port(), 0);
    }
    std::ifstream in(temp.path() / "kx-tftpd.log");
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find("fixture left: cannot take interface kxnone0 (No such device); trying "
                        "again every second"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("no fixture's interface can be taken yet"), std::string::npos) << said;

    const int holder = net::NewUdpSocket();
    ASSERT_GE(holder, 0);
    in_addr loopback{};
    ASSERT_TRUE(net::ParseAddress("127.0.0.1", loopback));
    ASSERT_TRUE(net::Bind(holder, loopback, 0));
    config.port = net::LocalPort(holder);
    config.bind_wait = std::chrono::milliseconds(0);
    config.fixtures = {{"left", "lo"}};
    EXPECT_EQ(OpenFails(config), "fixture left: cannot bind UDP 127.0.0.1:" +
                                     std::to_string(config.port) + ": Address already in use");
    net::Close(holder);
}

// The log's failure carries the system's code, for the caller to sort, and
// reads as the path and the system's words.
TEST(TftpdStartFailureTest, LogThatCannotBeOpened) {
    const test::TempDir temp;
    TransferLog log;
    const SystemError failure = log.Open(temp.path());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure.code, std::errc::is_a_directory);
    EXPECT_EQ(failure.Text(), "cannot open log " + temp.path().string() + ": Is a directory");
    EXPECT_FALSE(log.Open(temp.path() / "kx-tftpd.log"));
}

}  // namespace
}  // namespace kx::tftpd
