// kx-tftpd on loopback against clients that are not well behaved, while a
// real client (curl) is served: many requests from one address, transfers
// left hanging with the largest block and window, names of 60,000 bytes;
// and a served folder replaced while the server runs.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <fstream>

#include "tftp_packet.h"
#include "tftpd_process.h"

namespace kx::test {
namespace {

using namespace std::chrono_literals;
using tftp::Opcode;

// A sanitizer's shadow memory counts in the resident size of the server.
#ifdef KX_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// A bare UDP socket on a loopback address of its own (all of 127/8 is
// loopback on Linux), so that several client addresses share one machine.
class AddressClient {
  public:
    explicit AddressClient(const std::string& address)
        : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, address.c_str(), &local.sin_addr);
        if (::bind(fd_.Get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            throw std::runtime_error("cannot bind a UDP socket on " + address);
        }
    }
    void SendTo(std::uint16_t port, const Bytes& datagram) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        ::sendto(fd_.Get(), datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to),
                 sizeof to);
    }
    // The first datagram within timeout (and the port it came from), or nothing.
    std::optional<std::pair<Bytes, std::uint16_t>> Receive(
        std::chrono::milliseconds timeout) const {
        pollfd one{fd_.Get(), POLLIN, 0};
        if (::poll(&one, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
        Bytes buffer(65536);
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const auto size = ::recvfrom(fd_.Get(), buffer.data(), buffer.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &length);
        if (size < 0) return std::nullopt;
        buffer.resize(static_cast<std::size_t>(size));
        return std::make_pair(std::move(buffer), ntohs(from.sin_port));
    }

  private:
    UniqueFd fd_;
};

// The largest block and window, and the longest timeout, as a client that
// means to hold the server's memory and slots would ask.
Bytes GreedyRequest(const std::string& name) {
    return tftp::EncodeRequest(Opcode::kReadRequest, name, "octet",
                               {{"blksize", "65464"}, {"windowsize", "64"}, {"timeout", "255"}});
}

std::size_t ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
    }
    return 0;
}

class TftpdAbuseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        served_ = temp_.path() / "served";
        std::filesystem::create_directories(served_);
        WriteFile(served_ / "big", Pattern(std::size_t{4} << 20, 2));
        WriteFile(served_ / "firmware.img", Pattern(300000, 3));
    }

    // curl's copy of name, or nothing when curl failed.
    std::optional<Bytes> CurlFetch(std::uint16_t port, const std::string& name) {
        const auto out = temp_.path() / "curl.out";
        std::filesystem::remove(out);
        const int code = RunCommand({"curl", "-sS", "-o", out.string(),
                                     "tftp://127.0.0.1:" + std::to_string(port) + "/" + name},
                                    temp_.path() / "curl.err");
        if (code != 0) return std::nullopt;
        return ReadFile(out);
    }

    TempDir temp_;
    std::filesystem::path served_;
};

// One address asks for a transfer from 300 ports and never acknowledges: it
// gets a few, each without the timeout it asked for, the rest are dropped
// unanswered, and curl from another address is served meanwhile.
TEST_F(TftpdAbuseTest, OneAddressHoldsAFewTransfersAndOthersAreServed) {
    ServerProcess server(served_, temp_.path());
    ASSERT_TRUE(server.ready());
    std::vector<std::unique_ptr<AddressClient>> ports;
    for (int i = 0; i < 300; ++i) {
        ports.push_back(std::make_unique<AddressClient>("127.0.0.2"));
        ports.back()->SendTo(server.port(), GreedyRequest("big"));
    }
    // The first four requests are served; the rest get no answer.
    std::size_t answered = 0;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const auto reply = ports[i]->Receive(i < 4 ? 5000ms : 20ms);
        if (!reply) continue;
        ++answered;
        const auto packet = tftp::DecodePacket(reply->first);
        ASSERT_TRUE(packet && std::holds_alternative<tftp::OptionAck>(*packet));
        // The timeout asked for is not accepted; the block and window are
        // granted within 1 MiB.
        const auto& options = std::get<tftp::OptionAck>(*packet).options;
        EXPECT_EQ(options, (std::vector<tftp::Option>{{"blksize", "65464"}, {"windowsize", "16"}}));
    }
    EXPECT_EQ(answered, 4u);
    EXPECT_EQ(CurlFetch(server.port(), "firmware.img"), Pattern(300000, 3));
    EXPECT_NE(server.Log().find("dropped: too many transfers from this address"),
              std::string::npos);
}

// 256 transfers, four from each of 64 addresses, that asked for the largest
// block and window and acknowledge the option acknowledgement once: the
// server's memory stays bounded by its total for windows.
TEST_F(TftpdAbuseTest, MemoryStaysBoundedUnderManyGreedyTransfers) {
    ServerProcess server(served_, temp_.path());
    ASSERT_TRUE(server.ready());
    std::vector<std::unique_ptr<AddressClient>> clients;
    std::size_t started = 0;
    for (int address = 0; address < 64; ++address) {
        for (int i = 0; i < 4; ++i) {
            clients.push_back(
                std::make_unique<AddressClient>("127.0.1." + std::to_string(address + 10)));
            clients.back()->SendTo(server.port(), GreedyRequest("big"));
        }
    }
    for (const auto& client : clients) {
        const auto reply = client->Receive(5000ms);
        if (!reply) continue;
        client->SendTo(reply->second, tftp::EncodeAck(0));
        ++started;
    }
    EXPECT_EQ(started, 256u);
    // Each window is sent once the ACK arrives.
    for (const auto& client : clients) client->Receive(2000ms);
    const std::size_t resident = ResidentKiB(server.pid());
    EXPECT_GT(resident, 0u);
    if (kSanitized) GTEST_SKIP() << "resident size under a sanitizer: " << resident << " KiB";
    EXPECT_LT(resident, std::size_t{128} * 1024) << "KiB resident";
}

// 200 requests for names of 60,000 bytes: each is logged with a short prefix
// of its name and the name's length, and the log grows by far less than the
// names' size.
TEST_F(TftpdAbuseTest, LongNamesAreLoggedShort) {
    ServerProcess server(served_, temp_.path());
    ASSERT_TRUE(server.ready());
    const auto before = std::filesystem::file_size(server.log_file());
    AddressClient client("127.0.0.3");
    const std::string name = "x/" + std::string(59998, 'n');
    for (int i = 0; i < 200; ++i) {
        client.SendTo(server.port(), tftp::EncodeRequest(Opcode::kReadRequest, name, "octet"));
        client.Receive(i < 5 ? 2000ms : 5ms);
    }
    EXPECT_TRUE(WaitFor([&] {
        return server.Log().find("...(60000 bytes)\" octet") != std::string::npos;
    })) << server.Log().substr(0, 2000);
    EXPECT_NE(server.Log().find("\"x/" + std::string(62, 'n') + "...(60000 bytes)\""),
              std::string::npos);
    EXPECT_LT(std::filesystem::file_size(server.log_file()) - before, 1u << 20);
    // The server still serves.
    EXPECT_EQ(CurlFetch(server.port(), "firmware.img"), Pattern(300000, 3));
}

// The bench replaces the images folder (moves the old one aside, puts a new
// one in its place): the next request is served from the new folder, under
// the same rules.
TEST_F(TftpdAbuseTest, AReplacedFolderIsServedFromTheNextRequest) {
    ServerProcess server(served_, temp_.path());
    ASSERT_TRUE(server.ready());
    ASSERT_EQ(CurlFetch(server.port(), "firmware.img"), Pattern(300000, 3));
    std::filesystem::rename(served_, temp_.path() / "served.old");
    // Between the move and the new folder: nothing to serve.
    EXPECT_FALSE(CurlFetch(server.port(), "firmware.img"));
    std::filesystem::create_directories(served_);
    WriteFile(served_ / "firmware.img", Pattern(200000, 7));
    WriteFile(served_ / ".hidden.img", Pattern(100, 7));
    WriteFile(served_ / "private.img", Pattern(100, 7));
    std::filesystem::permissions(served_ / "private.img", std::filesystem::perms::owner_read);
    std::filesystem::create_symlink(temp_.path() / "served.old" / "firmware.img",
                                    served_ / "old-link.img");
    EXPECT_EQ(CurlFetch(server.port(), "firmware.img"), Pattern(200000, 7));
    for (const char* refused : {".hidden.img", "private.img", "old-link.img", "big"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(CurlFetch(server.port(), refused));
    }
}

}  // namespace
}  // namespace kx::test
