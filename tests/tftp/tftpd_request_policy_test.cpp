// What kx-tftpd answers to each request, as tables: datagram and server state
// in, decision (ignore, refusal with its log line, or the file to serve) out;
// then what the transfer looks like once the file opened or failed to.
#include <gtest/gtest.h>

#include <chrono>

#include "tftpd/request_policy.h"

namespace kx::tftpd {
namespace {

using tftp::ErrorCode;
using tftp::Opcode;
using tftp::Option;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

const Peer kClient{0xC0000207, 1069};  // 192.0.2.7:1069

Bytes Read(std::string_view name, std::string_view mode = "octet",
           const std::vector<Option>& options = {}) {
    return tftp::EncodeRequest(Opcode::kReadRequest, name, mode, options);
}

std::string Line(std::string_view what, std::string_view outcome) {
    return "192.0.2.7:1069 " + std::string(what) +
           " bytes=0 time=0.000s outcome=" + std::string(outcome);
}

struct DecideCase {
    std::string label;
    Bytes datagram;
    ServerState state;
    // Expected: nothing for Ignore; else the refusal, or the file to serve.
    std::optional<Refusal> refusal;
    std::optional<FileToServe> serve;
};

const ServerState kIdle{false, 0, 4};
const ServerState kServed{true, 1, 4};
const ServerState kFull{false, 4, 4};
// Every place taken, and a transfer whose client has gone silent.
const ServerState kFullWithIdle{false, 4, 4, 0, kMaxTransfersPerAddress, true};
// This address holds as many transfers as it may.
const ServerState kAddressAtLimit{false, 4, 8, 4, 4};

std::vector<DecideCase> DecideCases() {
    const auto refused = [](ErrorCode code, std::string_view message, std::string_view what,
                            std::string_view outcome) {
        return Refusal{code, std::string(message), Line(what, outcome)};
    };
    const auto serve = [](std::string name, bool netascii, std::string what,
                          std::vector<Option> options = {}, bool make_room = false) {
        return FileToServe{std::move(name), netascii, std::move(what), std::move(options),
                           make_room};
    };
    return {
        {"error packet", tftp::EncodeError(ErrorCode::kFileNotFound), kIdle, {}, {}},
        {"error packet from a served client",
         tftp::EncodeError(ErrorCode::kNotDefined),
         kServed,
         {},
         {}},
        {"repeated request", Read("f"), kServed, {}, {}},
        {"garbage from a served client", Bytes{0xFF, 0xFF}, kServed, {}, {}},
        {"empty (or truncated) datagram",
         Bytes{},
         kIdle,
         refused(ErrorCode::kIllegalOperation, "Illegal TFTP operation", "malformed request",
                 "refused: Illegal TFTP operation"),
         {}},
        {"ack to the request port",
         tftp::EncodeAck(1),
         kIdle,
         refused(ErrorCode::kIllegalOperation, "Illegal TFTP operation", "malformed request",
                 "refused: Illegal TFTP operation"),
         {}},
        {"write request",
         tftp::EncodeRequest(Opcode::kWriteRequest, "f", "octet"),
         kIdle,
         refused(ErrorCode::kAccessViolation, "Access violation", "write \"f\" octet",
                 "refused: Access violation"),
         {}},
        {"write request while full",
         tftp::EncodeRequest(Opcode::kWriteRequest, "f", "octet"),
         kFull,
         refused(ErrorCode::kAccessViolation, "Access violation", "write \"f\" octet",
                 "refused: Access violation"),
         {}},
        {"mail mode",
         Read("f", "mail"),
         kIdle,
         refused(ErrorCode::kIllegalOperation, "Illegal TFTP operation", "read \"f\" mail",
                 "refused: Illegal TFTP operation"),
         {}},
        {"server full",
         Read("f"),
         kFull,
         refused(ErrorCode::kNotDefined, "Server busy", "read \"f\" octet", "refused: server busy"),
         {}},
        {"server full, hidden name",
         Read(".env"),
         kFull,
         refused(ErrorCode::kNotDefined, "Server busy", "read \".env\" octet",
                 "refused: server busy"),
         {}},
        {"server full, a transfer idle: it gives way",
         Read("f"),
         kFullWithIdle,
         {},
         serve("f", false, "read \"f\" octet", {}, true)},
        {"server full, a transfer idle, hidden name",
         Read(".env"),
         kFullWithIdle,
         refused(ErrorCode::kFileNotFound, "File not found", "read \".env\" octet",
                 "refused: File not found"),
         {}},
        {"address at its limit: told at once",
         Read("f"),
         kAddressAtLimit,
         refused(ErrorCode::kNotDefined, "Too many transfers", "read \"f\" octet",
                 "refused: too many transfers from this address"),
         {}},
        {"address at its limit, write request",
         tftp::EncodeRequest(Opcode::kWriteRequest, "f", "octet"),
         kAddressAtLimit,
         refused(ErrorCode::kNotDefined, "Too many transfers", "write \"f\" octet",
                 "refused: too many transfers from this address"),
         {}},
        {"address at its limit, repeated request",
         Read("f"),
         ServerState{true, 4, 8, 4, 4},
         {},
         {}},
        {"hidden file",
         Read(".env"),
         kIdle,
         refused(ErrorCode::kFileNotFound, "File not found", "read \".env\" octet",
                 "refused: File not found"),
         {}},
        {"parent folder",
         Read("a/../../etc/passwd"),
         kIdle,
         refused(ErrorCode::kFileNotFound, "File not found", "read \"a/../../etc/passwd\" octet",
                 "refused: File not found"),
         {}},
        {"hidden folder",
         Read("/home/.ssh/id_rsa"),
         kIdle,
         refused(ErrorCode::kFileNotFound, "File not found", "read \"/home/.ssh/id_rsa\" octet",
                 "refused: File not found"),
         {}},
        {"only slashes",
         Read("//"),
         kIdle,
         refused(ErrorCode::kFileNotFound, "File not found", "read \"//\" octet",
                 "refused: File not found"),
         {}},
        {"name that would forge a log line",
         Read("a\n\"b\\"),
         kIdle,
         {},
         serve("a\n\"b\\", false, "read \"a\\x0A\\x22b\\x5C\" octet")},
        {"octet",
         Read("kx-r818.bin"),
         kIdle,
         {},
         serve("kx-r818.bin", false, "read \"kx-r818.bin\" octet")},
        {"mode in any case", Read("f", "OcTeT"), kIdle, {}, serve("f", false, "read \"f\" OcTeT")},
        {"netascii",
         Read("f.txt", "NETASCII"),
         kIdle,
         {},
         serve("f.txt", true, "read \"f.txt\" NETASCII")},
        {"leading slash names the folder",
         Read("/boot/f"),
         kIdle,
         {},
         serve("boot/f", false, "read \"/boot/f\" octet")},
        {"leading slashes", Read("///f"), kIdle, {}, serve("f", false, "read \"///f\" octet")},
        {"dot inside a name",
         Read("v1.2/f.bin"),
         kIdle,
         {},
         serve("v1.2/f.bin", false, "read \"v1.2/f.bin\" octet")},
        {"options passed on",
         Read("f", "octet", {{"blksize", "1468"}, {"tsize", "0"}}),
         kIdle,
         {},
         serve("f", false, "read \"f\" octet", {{"blksize", "1468"}, {"tsize", "0"}})},
        {"last free place",
         Read("f"),
         ServerState{false, 3, 4},
         {},
         serve("f", false, "read \"f\" octet")},
    };
}

TEST(RequestPolicy, DecidesEachRequest) {
    for (const auto& c : DecideCases()) {
        SCOPED_TRACE(c.label);
        const auto decision = DecideRequest(c.datagram, kClient, c.state);
        if (c.refusal) {
            const auto* refusal = std::get_if<Refusal>(&decision);
            ASSERT_NE(refusal, nullptr);
            EXPECT_EQ(refusal->code, c.refusal->code);
            EXPECT_EQ(refusal->message, c.refusal->message);
            EXPECT_EQ(refusal->log_line, c.refusal->log_line);
        } else if (c.serve) {
            const auto* serve = std::get_if<FileToServe>(&decision);
            ASSERT_NE(serve, nullptr);
            EXPECT_EQ(serve->name, c.serve->name);
            EXPECT_EQ(serve->netascii, c.serve->netascii);
            EXPECT_EQ(serve->what, c.serve->what);
            EXPECT_EQ(serve->options, c.serve->options);
            EXPECT_EQ(serve->make_room, c.serve->make_room);
        } else {
            EXPECT_TRUE(std::holds_alternative<Ignore>(decision));
        }
    }
}

struct PlanCase {
    std::string label;
    FileToServe file;
    OpenedFile opened;
    std::optional<Refusal> refusal;
    std::vector<Option> acknowledged;
    std::uint32_t block_size = tftp::kDefaultBlockSize;
    std::string description;
};

TEST(RequestPolicy, PlansTheTransferFromTheOpenedFile) {
    const FileToServe octet{"f", false, "read \"f\" octet", {}};
    const FileToServe sized{"f", false, "read \"f\" octet", {{"tsize", "0"}, {"blksize", "1468"}}};
    const FileToServe ascii{"f", true, "read \"f\" netascii", {{"tsize", "0"}}};
    const FileToServe big{"f", false, "read \"f\" octet", {{"BLKSIZE", "65464"}}};
    const std::vector<PlanCase> cases = {
        {"missing file",
         octet,
         ErrorCode::kFileNotFound,
         Refusal{ErrorCode::kFileNotFound, "File not found",
                 Line("read \"f\" octet", "refused: File not found")},
         {},
         0,
         ""},
        {"unreadable file",
         octet,
         ErrorCode::kAccessViolation,
         Refusal{ErrorCode::kAccessViolation, "Access violation",
                 Line("read \"f\" octet", "refused: Access violation")},
         {},
         0,
         ""},
        {"no options", octet, std::uint64_t{700}, {}, {}, 512, "192.0.2.7:1069 read \"f\" octet"},
        {"tsize answered with the size",
         sized,
         std::uint64_t{5000000},
         {},
         {{"tsize", "5000000"}, {"blksize", "1468"}},
         1468,
         "192.0.2.7:1069 read \"f\" octet tsize=5000000 blksize=1468"},
        {"no tsize for an empty file",
         sized,
         std::uint64_t{0},
         {},
         {{"blksize", "1468"}},
         1468,
         "192.0.2.7:1069 read \"f\" octet blksize=1468"},
        {"no tsize in netascii",
         ascii,
         std::uint64_t{5000},
         {},
         {},
         512,
         "192.0.2.7:1069 read \"f\" netascii"},
        {"block size held to the limit",
         big,
         std::uint64_t{5000},
         {},
         {{"BLKSIZE", "1468"}},
         1468,
         "192.0.2.7:1069 read \"f\" octet BLKSIZE=1468"},
    };
    tftp::TransferSettings defaults;
    tftp::ServerLimits limits;
    limits.max_block_size = 1468;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto planned = PlanTransfer(c.file, kClient, c.opened, defaults, limits);
        if (c.refusal) {
            const auto* refusal = std::get_if<Refusal>(&planned);
            ASSERT_NE(refusal, nullptr);
            EXPECT_EQ(refusal->code, c.refusal->code);
            EXPECT_EQ(refusal->message, c.refusal->message);
            EXPECT_EQ(refusal->log_line, c.refusal->log_line);
            continue;
        }
        const auto* plan = std::get_if<TransferPlan>(&planned);
        ASSERT_NE(plan, nullptr);
        EXPECT_EQ(plan->netascii, c.file.netascii);
        EXPECT_EQ(plan->negotiation.acknowledged, c.acknowledged);
        EXPECT_EQ(plan->negotiation.settings.block_size, c.block_size);
        EXPECT_EQ(plan->description, c.description);
    }
}

TEST(RequestPolicy, LogLines) {
    EXPECT_EQ(ToString(Peer{0x7F000001, 69}), "127.0.0.1:69");
    EXPECT_EQ(ToString(Peer{0xFFFFFFFF, 65535}), "255.255.255.255:65535");
    EXPECT_EQ(OutcomeLine("d", 1234, 1.2346s, "done"), "d bytes=1234 time=1.235s outcome=done");
    EXPECT_EQ(Refuse(kClient, ErrorCode::kNotDefined, "read \"f\" octet").log_line,
              Line("read \"f\" octet", "refused: Not defined"));
}

}  // namespace
}  // namespace kx::tftpd
