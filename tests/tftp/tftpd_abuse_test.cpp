// kx-tftpd on loopback against clients that are not well behaved, while a
// real client (curl) is served: many requests from one address, transfers
// left hanging with the largest block and window, every place taken by
// silent transfers, names of 60,000 bytes;
// and a served folder replaced while the server runs.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <fstream>
#include <thread>

#include "tests/support/tftpd_process.h"
#include "tftp/tftp_packet.h"
#include "tftpd/answer_limit.h"
#include "tftpd/refusal_limit.h"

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

// The ERROR code and text of a datagram, or nothing when it is not an ERROR.
std::optional<tftp::Error> AsError(const Bytes& datagram) {
    const auto packet = tftp::DecodePacket(datagram);
    if (!packet || !std::holds_alternative<tftp::Error>(*packet)) return std::nullopt;
    return std::get<tftp::Error>(*packet);
}

// Lines of text that contain what.
std::size_t CountLines(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// One address asks for a transfer from 300 ports and never acknowledges: it
// gets a few, each without the timeout it asked for; the next requests are
// told at once that the address has too many, in a short ERROR, and past a
// few dozen such answers the flood goes unanswered; curl from another
// address is served meanwhile.
TEST_F(TftpdAbuseTest, OneAddressHoldsAFewTransfersAndOthersAreServed) {
    ServerProcess server(served_, temp_.path());
    ASSERT_TRUE(server.ready());
    std::vector<std::unique_ptr<AddressClient>> ports;
    for (int i = 0; i < 300; ++i) {
        ports.push_back(std::make_unique<AddressClient>("127.0.0.2"));
        ports.back()->SendTo(server.port(), GreedyRequest("big"));
    }
    // The first four requests are served, the next ones refused at once.
    std::size_t refused = 0;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        SCOPED_TRACE(i);
        const bool answer_due = i < 4 + tftpd::AnswerLimit::kPerAddress;
        const auto reply = ports[i]->Receive(answer_due ? 5000ms : 20ms);
        if (!reply) {
            EXPECT_FALSE(answer_due) << "no answer";
            continue;
        }
        const auto packet = tftp::DecodePacket(reply->first);
        ASSERT_TRUE(packet);
        if (i >= 4) {
            const auto error = AsError(reply->first);
            ASSERT_TRUE(error) << "a fifth transfer was answered with data";
            EXPECT_EQ(error->code, tftp::ErrorCode::kNotDefined);
            EXPECT_EQ(error->message, "Too many transfers");
            ++refused;
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<tftp::OptionAck>(*packet));
        // The timeout asked for is not accepted; the block and window are
        // granted within 1 MiB.
        const auto& options = std::get<tftp::OptionAck>(*packet).options;
        EXPECT_EQ(options, (std::vector<tftp::Option>{{"blksize", "65464"}, {"windowsize", "16"}}));
    }
    EXPECT_GE(refused, tftpd::AnswerLimit::kPerAddress);
    // The answers are bounded in rate: the server is no amplifier for a flood.
    EXPECT_LT(refused, ports.size() - 4);
    EXPECT_EQ(CurlFetch(server.port(), "firmware.img"), Pattern(300000, 3));
    EXPECT_NE(server.Log().find("refused: too many transfers from this address"),
              std::string::npos);
}

// 32 curl fetches at once from one address, four places for it: each is
// served whole or told at once that the address has too many (curl then
// fails on the ERROR); none waits out its own timeout for an answer that
// never comes, so the log shows no request dropped unanswered, and the
// refusals of the curls that failed.
TEST_F(TftpdAbuseTest, ManyFetchesFromOneAddressAreServedOrToldAtOnce) {
    ServerProcess server(served_, temp_.path());
    ASSERT_TRUE(server.ready());
    constexpr int kFetches = 32;
    std::vector<pid_t> children;
    for (int i = 0; i < kFetches; ++i) {
        const auto out = temp_.path() / ("out" + std::to_string(i));
        children.push_back(Spawn({"curl", "-sS", "--interface", "127.0.0.9", "-o", out.string(),
                                  "tftp://127.0.0.1:" + std::to_string(server.port()) + "/big"},
                                 temp_.path() / ("err" + std::to_string(i))));
    }
    int served = 0;
    int refused = 0;
    for (int i = 0; i < kFetches; ++i) {
        SCOPED_TRACE(i);
        const int code = WaitForChild(children[static_cast<std::size_t>(i)]);
        const auto err = ReadText(temp_.path() / ("err" + std::to_string(i)));
        if (code == 0) {
            EXPECT_EQ(ReadFile(temp_.path() / ("out" + std::to_string(i))), Pattern(4 << 20, 2));
            ++served;
        } else {
            // curl's exit code for an ERROR of code 0 ("Not defined").
            EXPECT_EQ(code, 71) << err;
            ++refused;
        }
    }
    const auto log = server.Log();
    EXPECT_GE(served, 4);
    EXPECT_EQ(served + refused, kFetches);
    EXPECT_EQ(log.find("dropped:"), std::string::npos) << log.substr(0, 3000);
    // The log takes a few refusals of one address per period.
    EXPECT_EQ(CountLines(log, "refused: too many transfers from this address"),
              std::min(static_cast<std::size_t>(refused), tftpd::RefusalLimit::kLinesPerPeriod));
}

// Every place taken by transfers whose clients never answer (four from each
// of 64 addresses, as a flood of forged requests leaves them): once they have
// been silent for a while, a bench's real unit (curl) is served, and the
// transfer silent the longest gives way, its client told so.
TEST_F(TftpdAbuseTest, ARealClientIsServedWhileSilentTransfersFillEveryPlace) {
    ServerProcess server(served_, temp_.path());
    ASSERT_TRUE(server.ready());
    std::vector<std::unique_ptr<AddressClient>> forged;
    for (int address = 0; address < 64; ++address) {
        for (int i = 0; i < 4; ++i) {
            forged.push_back(
                std::make_unique<AddressClient>("127.0.2." + std::to_string(address + 10)));
            // The longest timeout the server grants: a silent client holds its
            // place for a minute unless it gives way.
            forged.back()->SendTo(server.port(), tftp::EncodeRequest(Opcode::kReadRequest, "big",
                                                                     "octet", {{"timeout", "10"}}));
            // One at a time, so that the first is the one silent the longest.
            ASSERT_TRUE(forged.back()->Receive(5000ms)) << "transfer " << forged.size();
        }
    }
    // Longer than a transfer waits before it may give way (a lower bound).
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(CurlFetch(server.port(), "firmware.img"), Pattern(300000, 3));
    // The first forged transfer gave way: its client is told so.
    std::optional<tftp::Error> ended;
    while (!ended) {
        const auto reply = forged.front()->Receive(5000ms);
        if (!reply) break;
        ended = AsError(reply->first);
    }
    ASSERT_TRUE(ended) << server.Log().substr(0, 2000);
    EXPECT_EQ(ended->message, "Idle transfer ended");
    EXPECT_NE(server.Log().find("outcome=aborted: idle, gave way to a new request"),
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
