// kx-tftpd on loopback, driven packet by packet.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "tftp_packet.h"
#include "tftpd_test_support.h"

namespace kx::test {
namespace {

using namespace std::chrono_literals;
using tftp::ErrorCode;
using tftp::Opcode;
using tftp::Option;

class TftpdServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        served_ = temp_.path() / "served";
        std::filesystem::create_directories(served_ / "sub");
        WriteFile(served_ / "f1000", Pattern(1000));
        WriteFile(served_ / "big", Pattern(200000, 2));
        WriteFile(served_ / "sub" / "inner", Pattern(10, 3));
        WriteFile(temp_.path() / "secret", Bytes{'s', 'e', 'c', 'r', 'e', 't'});
        std::filesystem::create_symlink(temp_.path() / "secret", served_ / "outside");
        std::filesystem::create_symlink("../secret", served_ / "sub" / "up");
        std::filesystem::create_symlink("f1000", served_ / "inside");
    }

    std::unique_ptr<ServerProcess> StartServer(const std::vector<std::string>& extra = {}) {
        auto server = std::make_unique<ServerProcess>(served_, temp_.path(), extra);
        EXPECT_TRUE(server->ready()) << ReadText(temp_.path() / "kx-tftpd.out");
        return server;
    }

    TempDir temp_;
    std::filesystem::path served_;
};

std::optional<tftp::Packet> Decode(const std::optional<UdpClient::Received>& received) {
    if (!received) return std::nullopt;
    return tftp::DecodePacket(received->bytes);
}

TEST_F(TftpdServerTest, NegotiatesOptionsPacketByPacket) {
    auto server = StartServer();
    UdpClient client;
    client.SendTo(server->port(), tftp::EncodeRequest(Opcode::kReadRequest, "f1000", "octet",
                                                      {{"tsize", "0"},
                                                       {"blksize", "300"},
                                                       {"timeout", "2"},
                                                       {"windowsize", "2"},
                                                       {"unknown", "1"}}));
    auto oack = client.Receive();
    ASSERT_TRUE(oack);
    // The transfer runs on a port of its own.
    EXPECT_NE(oack->port, server->port());
    EXPECT_EQ(oack->bytes,
              tftp::EncodeOptionAck(
                  {{"tsize", "1000"}, {"blksize", "300"}, {"timeout", "2"}, {"windowsize", "2"}}));
    const Bytes file = Pattern(1000);
    const std::vector<std::pair<std::uint16_t, std::vector<std::size_t>>> windows = {{0, {1, 2}},
                                                                                     {2, {3, 4}}};
    for (const auto& [ack, blocks] : windows) {
        client.SendTo(oack->port, tftp::EncodeAck(ack));
        for (std::size_t block : blocks) {
            const auto begin = file.begin() + static_cast<std::ptrdiff_t>((block - 1) * 300);
            const auto end = file.begin() +
                             static_cast<std::ptrdiff_t>(std::min<std::size_t>(block * 300, 1000));
            auto data = client.Receive();
            ASSERT_TRUE(data);
            EXPECT_EQ(data->port, oack->port);
            EXPECT_EQ(data->bytes,
                      tftp::EncodeData(static_cast<std::uint16_t>(block), Bytes(begin, end)));
        }
    }
    client.SendTo(oack->port, tftp::EncodeAck(4));
    EXPECT_FALSE(client.Receive(300ms));
    EXPECT_TRUE(WaitUntil([&] { return server->Log().find("outcome=done") != std::string::npos; }));
    EXPECT_NE(server->Log().find("127.0.0.1:"), std::string::npos);
    EXPECT_NE(server->Log().find("\"f1000\" octet"), std::string::npos);
    EXPECT_NE(server->Log().find("bytes=1000"), std::string::npos);
}

TEST_F(TftpdServerTest, WithoutOptionsDataComesAtOnce) {
    auto server = StartServer();
    UdpClient client;
    client.SendTo(server->port(), tftp::EncodeRequest(Opcode::kReadRequest, "inside", "OCTET"));
    auto data = client.Receive();
    ASSERT_TRUE(data);
    const Bytes file = Pattern(1000);
    EXPECT_EQ(data->bytes, tftp::EncodeData(1, Bytes(file.begin(), file.begin() + 512)));
}

TEST_F(TftpdServerTest, RefusesWhatItMustNotServe) {
    struct Row {
        const char* what;
        Bytes request;
        std::vector<ErrorCode> allowed;
    };
    const auto read = [](const std::string& name, const std::string& mode = "octet") {
        return tftp::EncodeRequest(Opcode::kReadRequest, name, mode);
    };
    const std::vector<ErrorCode> refused = {ErrorCode::kFileNotFound, ErrorCode::kAccessViolation};
    const std::vector<Row> rows = {
        {"write request",
         tftp::EncodeRequest(Opcode::kWriteRequest, "f1000", "octet"),
         {ErrorCode::kAccessViolation}},
        {"write request of a new file",
         tftp::EncodeRequest(Opcode::kWriteRequest, "new", "octet"),
         {ErrorCode::kAccessViolation}},
        {"missing file", read("missing"), {ErrorCode::kFileNotFound}},
        {"parent folder", read("../secret"), refused},
        {"parent inside a path", read("sub/../../secret"), refused},
        {"absolute path", read("/etc/passwd"), refused},
        {"absolute path into the folder", read((served_ / "f1000").string()), refused},
        {"symlink to outside", read("outside"), refused},
        {"symlink up from a subfolder", read("sub/up"), refused},
        {"folder", read("sub"), refused},
        {"mail mode", read("f1000", "mail"), {ErrorCode::kIllegalOperation}},
        {"unknown mode", read("f1000", "binary"), {ErrorCode::kIllegalOperation}},
        {"malformed request", Bytes{0, 1, 'f', 0}, {ErrorCode::kIllegalOperation}},
        {"unknown opcode", Bytes{0, 9, 0, 0}, {ErrorCode::kIllegalOperation}},
        {"data to the request port",
         tftp::EncodeData(1, Bytes{1, 2}),
         {ErrorCode::kIllegalOperation}},
    };
    auto server = StartServer();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        UdpClient client;
        client.SendTo(server->port(), row.request);
        auto packet = Decode(client.Receive());
        ASSERT_TRUE(packet);
        const auto* error = std::get_if<tftp::Error>(&*packet);
        ASSERT_NE(error, nullptr) << "the server sent something other than an error";
        EXPECT_NE(std::find(row.allowed.begin(), row.allowed.end(), error->code), row.allowed.end())
            << error->message;
        EXPECT_EQ(error->message, tftp::ErrorText(error->code));
        EXPECT_FALSE(client.Receive(100ms));
    }
    // An error sent to the request port is not answered; the server still serves.
    UdpClient client;
    client.SendTo(server->port(), tftp::EncodeError(ErrorCode::kNotDefined, "hello"));
    EXPECT_FALSE(client.Receive(200ms));
    client.SendTo(server->port(), tftp::EncodeRequest(Opcode::kReadRequest, "sub/inner", "octet"));
    auto data = Decode(client.Receive());
    ASSERT_TRUE(data);
    EXPECT_EQ(std::get<tftp::Data>(*data).payload.size(), 10u);
}

// A client that stops answering is given up after the retries, while another
// one is served in the meantime.
TEST_F(TftpdServerTest, GivesUpOnAVanishedClientAndServesOthers) {
    auto server = StartServer({"--retry-timeout", "300", "--retries", "3"});
    UdpClient gone;
    gone.SendTo(server->port(), tftp::EncodeRequest(Opcode::kReadRequest, "big", "octet"));
    auto first = gone.Receive();
    ASSERT_TRUE(first);

    UdpClient other;
    other.SendTo(server->port(), tftp::EncodeRequest(Opcode::kReadRequest, "f1000", "octet"));
    Bytes received;
    for (std::uint16_t block = 1;; ++block) {
        auto data = other.Receive();
        ASSERT_TRUE(data);
        const auto packet = Decode(data);
        ASSERT_TRUE(packet);
        const auto& payload = std::get<tftp::Data>(*packet).payload;
        received.insert(received.end(), payload.begin(), payload.end());
        other.SendTo(data->port, tftp::EncodeAck(block));
        if (payload.size() < 512) break;
    }
    EXPECT_EQ(received, Pattern(1000));

    // Block 1 came once and is then sent again three times, no more.
    int copies = 1;
    while (auto again = gone.Receive(2s)) {
        EXPECT_EQ(again->bytes, first->bytes);
        ++copies;
    }
    EXPECT_EQ(copies, 4);
    EXPECT_TRUE(WaitUntil([&] {
        return server->Log().find("\"big\" octet bytes=0 time=") != std::string::npos &&
               server->Log().find("outcome=failed: timed out") != std::string::npos;
    })) << server->Log();
}

TEST_F(TftpdServerTest, EndsCleanlyOnSigterm) {
    auto server = StartServer();
    // A transfer in progress is told that the server stops.
    UdpClient client;
    client.SendTo(server->port(), tftp::EncodeRequest(Opcode::kReadRequest, "big", "octet"));
    ASSERT_TRUE(client.Receive());
    EXPECT_EQ(server->Stop(), 0);
    auto packet = Decode(client.Receive());
    ASSERT_TRUE(packet);
    EXPECT_EQ(std::get<tftp::Error>(*packet).code, ErrorCode::kNotDefined);
    EXPECT_FALSE(std::filesystem::exists(server->pid_file()));
    EXPECT_NE(server->Log().find("outcome=aborted: server stopped"), std::string::npos);
    EXPECT_NE(server->Log().find("stopped"), std::string::npos);
}

// A newer server's pid file is left alone by an older one that ends.
TEST_F(TftpdServerTest, KeepsAPidFileThatNamesAnotherProcess) {
    auto server = StartServer();
    { std::ofstream(server->pid_file()) << "1\n"; }
    EXPECT_EQ(server->Stop(), 0);
    EXPECT_EQ(ReadPidFile(server->pid_file()), 1);
}

TEST_F(TftpdServerTest, FailsClearlyWhenThePortIsTaken) {
    auto server = StartServer();
    const int code = RunCommand(
        {KX_TFTPD_PATH, "--address", "127.0.0.1", "--port", std::to_string(server->port()),
         "--folder", served_.string(), "--pid-file", (temp_.path() / "second.pid").string(),
         "--log-file", "-", "--bind-wait", "200"},
        temp_.path() / "second.out");
    EXPECT_EQ(code, 1);
    EXPECT_NE(ReadText(temp_.path() / "second.out").find("Address already in use"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(temp_.path() / "second.pid"));
}

}  // namespace
}  // namespace kx::test
