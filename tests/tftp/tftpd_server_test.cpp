// kx-tftpd on loopback, driven packet by packet.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>

#include "common/pid_file.h"
#include "tests/support/tftpd_process.h"
#include "tftp/tftp_packet.h"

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

// A lockstep fetch without options: the file, or the error that ended it.
struct Fetched {
    std::optional<Bytes> file;
    std::optional<tftp::Error> error;
};
Fetched Fetch(std::uint16_t port, const std::string& name) {
    UdpClient client;
    client.SendTo(port, tftp::EncodeRequest(Opcode::kReadRequest, name, "octet"));
    Bytes file;
    for (std::uint16_t block = 1;; ++block) {
        auto packet = client.Receive();
        const auto decoded = Decode(packet);
        if (!decoded) return {};
        if (const auto* error = std::get_if<tftp::Error>(&*decoded)) return {std::nullopt, *error};
        const auto* data = std::get_if<tftp::Data>(&*decoded);
        if (data == nullptr || data->block != block) return {};
        file.insert(file.end(), data->payload.begin(), data->payload.end());
        client.SendTo(packet->port, tftp::EncodeAck(block));
        if (data->payload.size() < tftp::kDefaultBlockSize) return {file, std::nullopt};
    }
}

// Creates path as cp or a download would: mode 0666 less the umask 022.
void WriteWithDefaultMode(const std::filesystem::path& path, const Bytes& bytes) {
    const mode_t old = ::umask(022);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    ::umask(old);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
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
    EXPECT_TRUE(WaitFor([&] { return server->Log().find("outcome=done") != std::string::npos; }));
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

// Started in a home folder, the server must not publish the operator's keys:
// only files everyone may read, under names with no hidden component, are
// served, and each refusal is logged. The station's two images, copied in
// with the usual umask, are served.
TEST_F(TftpdServerTest, ServesOnlyFilesMeantForTheNetwork) {
    WriteWithDefaultMode(served_ / "zxrouter.img", Pattern(1500, 4));
    WriteWithDefaultMode(served_ / "firmware.img", Pattern(3000, 5));
    std::filesystem::create_directories(served_ / ".ssh");
    std::filesystem::create_directories(served_ / "sub" / ".git");
    const Bytes key = {'k', 'e', 'y'};
    WriteFile(served_ / ".ssh" / "id_rsa", key);
    WriteFile(served_ / ".ssh" / "id_rsa.pub", key);
    WriteFile(served_ / ".env", key);
    WriteFile(served_ / "sub" / ".git" / "config", key);
    WriteFile(served_ / "private", key);
    WriteFile(served_ / "group-only", key);
    using std::filesystem::perms;
    std::filesystem::permissions(served_ / ".ssh" / "id_rsa",
                                 perms::owner_read | perms::owner_write);
    std::filesystem::permissions(served_ / "private", perms::owner_read | perms::owner_write);
    std::filesystem::permissions(served_ / "group-only", perms::owner_read | perms::group_read);
    std::filesystem::create_symlink(".ssh/id_rsa.pub", served_ / "key-link");
    std::filesystem::create_symlink(".ssh", served_ / "keys");
    std::filesystem::create_symlink("private", served_ / "private-link");

    auto server = StartServer();
    const std::vector<std::string> refused = {
        ".ssh/id_rsa",     ".ssh/id_rsa.pub", ".env",       "/.env",
        "sub/.git/config", "private",         "group-only", "key-link",
        "keys/id_rsa.pub", "private-link",    "./f1000",    "sub/./inner",
    };
    for (const auto& name : refused) {
        SCOPED_TRACE(name);
        const auto fetched = Fetch(server->port(), name);
        ASSERT_TRUE(fetched.error) << "served";
        EXPECT_TRUE(fetched.error->code == ErrorCode::kFileNotFound ||
                    fetched.error->code == ErrorCode::kAccessViolation);
        const std::string line =
            "read \"" + name + "\" octet bytes=0 time=0.000s outcome=refused: ";
        EXPECT_TRUE(WaitFor([&] { return server->Log().find(line) != std::string::npos; }))
            << server->Log();
    }
    EXPECT_EQ(Fetch(server->port(), "zxrouter.img").file, Pattern(1500, 4));
    EXPECT_EQ(Fetch(server->port(), "firmware.img").file, Pattern(3000, 5));
    EXPECT_EQ(Fetch(server->port(), "inside").file, Pattern(1000));
}

// A name with a leading slash is looked up in the folder, as boot loaders'
// scripts write names; the folder's rules hold for it all the same.
TEST_F(TftpdServerTest, LeadingSlashNamesTheFolder) {
    auto server = StartServer();
    struct Row {
        std::string name;
        std::optional<Bytes> file;
    };
    const std::vector<Row> rows = {
        {"/f1000", Pattern(1000)},
        {"/sub/inner", Pattern(10, 3)},
        {"//sub/inner", Pattern(10, 3)},
        {"/inside", Pattern(1000)},
        {"/", std::nullopt},
        {"/../secret", std::nullopt},
        {"/outside", std::nullopt},
        {"/sub/up", std::nullopt},
        {"/missing", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto fetched = Fetch(server->port(), row.name);
        EXPECT_EQ(fetched.file, row.file);
        if (!row.file) {
            ASSERT_TRUE(fetched.error);
            EXPECT_EQ(fetched.error->message, tftp::ErrorText(fetched.error->code));
        }
    }
    EXPECT_EQ(Fetch(server->port(), "/missing").error->code, ErrorCode::kFileNotFound);
}

// A windowed client that lost the first block of a window repeats its ACK of
// the block before it and gets the window again from the server at once, not
// from its timer (which is kept from ever resending here); a burst of the same
// repeat gets it once.
TEST_F(TftpdServerTest, RepeatedAckInAWindowResendsIt) {
    auto server = StartServer({"--retry-timeout", "60000", "--retries", "0"});
    UdpClient client;
    client.SendTo(server->port(),
                  tftp::EncodeRequest(Opcode::kReadRequest, "big", "octet", {{"windowsize", "4"}}));
    auto oack = client.Receive();
    ASSERT_TRUE(oack);
    const auto port = oack->port;
    // A slow first round trip (1 s) keeps the server's probe of a window
    // whose ACK is overdue seconds away, so that all that comes is answers.
    ::usleep(1000000);
    const auto receive_window = [&](std::uint16_t first) {
        for (std::uint16_t block = first; block < first + 4; ++block) {
            const auto packet = Decode(client.Receive());
            ASSERT_TRUE(packet);
            ASSERT_EQ(std::get<tftp::Data>(*packet).block, block);
        }
    };
    client.SendTo(port, tftp::EncodeAck(0));
    receive_window(1);
    client.SendTo(port, tftp::EncodeAck(4));
    receive_window(5);  // the client "lost" block 5 and repeats its ACK, three times over
    ::usleep(100000);
    for (int i = 0; i < 3; ++i) client.SendTo(port, tftp::EncodeAck(4));
    receive_window(5);
    EXPECT_FALSE(client.Receive(300ms)) << "the window was sent more than once";
    client.SendTo(port, tftp::EncodeAck(8));
    receive_window(9);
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
    EXPECT_TRUE(WaitFor([&] {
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

// With --port 0 the port comes on the ready descriptor, by which time the
// pid file and the log's first line are in place and the port serves.
TEST_F(TftpdServerTest, AnnouncesThePortItPickedOnceItServes) {
    auto server = StartServer();
    ASSERT_NE(server->port(), 0);
    EXPECT_EQ(ReadPidFile(server->pid_file()), server->pid());
    EXPECT_NE(server->Log().find("on 127.0.0.1:" + std::to_string(server->port())),
              std::string::npos);
    EXPECT_EQ(Fetch(server->port(), "f1000").file, Pattern(1000));
}

TEST_F(TftpdServerTest, RefusesAReadyDescriptorThatIsNotOne) {
    for (const char* value : {"0", "-1", "x", ""}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(RunCommand({KX_TFTPD_PATH, "--ready-fd", value}, temp_.path() / "bad.out"), 2);
        EXPECT_NE(ReadText(temp_.path() / "bad.out").find("bad value for --ready-fd"),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace kx::test
