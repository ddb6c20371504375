// kx-tftpd on loopback against Debian's TFTP clients: curl, tftp-hpa's tftp
// and atftp. Every file must arrive byte for byte.
#include <gtest/gtest.h>

#include "tests/support/tftpd_process.h"

namespace kx::test {
namespace {

struct Client {
    const char* name;
    std::vector<std::string> (*command)(std::uint16_t port, const std::string& file,
                                        const std::string& out);
};

void PrintTo(const Client& client, std::ostream* out) {
    *out << client.name;
}

// atftp echoes the options it was given ("Option blksize = 8192").
std::string WithoutOptionEcho(const std::string& messages) {
    std::string rest;
    std::size_t at = 0;
    while (at < messages.size()) {
        auto end = messages.find('\n', at);
        end = end == std::string::npos ? messages.size() : end + 1;
        if (messages.compare(at, 7, "Option ") != 0) rest += messages.substr(at, end - at);
        at = end;
    }
    return rest;
}

std::vector<std::string> Curl(std::uint16_t port, const std::string& file, const std::string& out) {
    return {"curl", "-sS", "-o", out, "tftp://127.0.0.1:" + std::to_string(port) + "/" + file};
}
std::vector<std::string> CurlBlksize(std::uint16_t port, const std::string& file,
                                     const std::string& out) {
    auto command = Curl(port, file, out);
    command.insert(command.begin() + 1, {"--tftp-blksize", "1468"});
    return command;
}
std::vector<std::string> TftpHpa(std::uint16_t port, const std::string& file,
                                 const std::string& out) {
    return {"tftp", "-m", "binary", "127.0.0.1", std::to_string(port), "-c", "get", file, out};
}
std::vector<std::string> Atftp(std::uint16_t port, const std::string& file,
                               const std::string& out) {
    return {"atftp", "-g", "-r", file, "-l", out, "127.0.0.1", std::to_string(port)};
}
std::vector<std::string> AtftpOptions(std::uint16_t port, const std::string& file,
                                      const std::string& out) {
    auto command = Atftp(port, file, out);
    command.insert(command.begin() + 1, {"--option", "blksize 8192", "--option", "windowsize 8",
                                         "--option", "tsize enable"});
    return command;
}

const std::vector<std::size_t> kSizes = {0, 511, 512, 513, 40u << 20};

class TftpdInteropTest : public ::testing::TestWithParam<Client> {
  protected:
    static void SetUpTestSuite() {
        temp_ = new TempDir;
        std::filesystem::create_directory(temp_->path() / "served");
        for (std::size_t size : kSizes) {
            WriteFile(temp_->path() / "served" / FileName(size), Pattern(size, size % 1000));
        }
        server_ = new ServerProcess(temp_->path() / "served", temp_->path());
    }
    static void TearDownTestSuite() {
        delete server_;
        delete temp_;
    }
    static std::string FileName(std::size_t size) { return "file" + std::to_string(size) + ".img"; }

    static TempDir* temp_;
    static ServerProcess* server_;
};

TempDir* TftpdInteropTest::temp_ = nullptr;
ServerProcess* TftpdInteropTest::server_ = nullptr;

// 40 MiB at 512-byte blocks is 81920 blocks: the block number wraps.
TEST_P(TftpdInteropTest, FetchesFilesByteIdentical) {
    ASSERT_TRUE(server_->ready());
    const Client& client = GetParam();
    for (std::size_t size : kSizes) {
        SCOPED_TRACE(testing::Message() << client.name << ", " << size << " bytes");
        const auto out = temp_->path() / (std::string(client.name) + ".out");
        const auto messages = temp_->path() / (std::string(client.name) + ".messages");
        std::filesystem::remove(out);
        std::filesystem::remove(messages);
        // tftp-hpa's exit code says nothing; the bytes and the messages do.
        EXPECT_EQ(
            RunCommand(client.command(server_->port(), FileName(size), out.string()), messages), 0);
        EXPECT_EQ(WithoutOptionEcho(ReadText(messages)), "");
        ASSERT_TRUE(std::filesystem::exists(out));
        EXPECT_EQ(std::filesystem::file_size(out), size);
        EXPECT_TRUE(ReadFile(out) == ReadFile(temp_->path() / "served" / FileName(size)));
    }
}

INSTANTIATE_TEST_SUITE_P(Clients, TftpdInteropTest,
                         ::testing::Values(Client{"curl", Curl},
                                           Client{"curl_blksize", CurlBlksize},
                                           Client{"tftp_hpa", TftpHpa}, Client{"atftp", Atftp},
                                           Client{"atftp_options", AtftpOptions}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TftpdInteropExtraTest, NetasciiRoundTripsWithTftpHpa) {
    TempDir temp;
    const std::string text = "line one\nline two\r\nbare\rcarriage return\n\n";
    WriteFile(temp.path() / "text.txt", Bytes(text.begin(), text.end()));
    ServerProcess server(temp.path(), temp.path());
    ASSERT_TRUE(server.ready());
    const auto out = temp.path() / "text.out";
    EXPECT_EQ(RunCommand({"tftp", "-m", "netascii", "127.0.0.1", std::to_string(server.port()),
                          "-c", "get", "text.txt", out.string()}),
              0);
    EXPECT_EQ(ReadText(out), text);
    EXPECT_NE(server.Log().find("\"text.txt\" netascii"), std::string::npos);
}

// Ten units, each from an address of its own, as a line's benches are.
TEST(TftpdInteropExtraTest, TenConcurrentTransfers) {
    TempDir temp;
    std::filesystem::create_directory(temp.path() / "served");
    for (unsigned i = 0; i < 10; ++i) {
        WriteFile(temp.path() / "served" / ("unit" + std::to_string(i)), Pattern(3u << 20, i));
    }
    ServerProcess server(temp.path() / "served", temp.path());
    ASSERT_TRUE(server.ready());
    std::vector<pid_t> clients;
    for (unsigned i = 0; i < 10; ++i) {
        auto command =
            (i % 2 == 0 ? Curl : CurlBlksize)(server.port(), "unit" + std::to_string(i),
                                              (temp.path() / ("out" + std::to_string(i))).string());
        command.insert(command.begin() + 1, {"--interface", "127.0.3." + std::to_string(i + 1)});
        clients.push_back(Spawn(command));
    }
    for (pid_t client : clients) EXPECT_EQ(WaitForChild(client), 0);
    for (unsigned i = 0; i < 10; ++i) {
        EXPECT_TRUE(ReadFile(temp.path() / ("out" + std::to_string(i))) == Pattern(3u << 20, i))
            << i;
    }
}

}  // namespace
}  // namespace kx::test
