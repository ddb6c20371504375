#include "tftp/tftp_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "tftp/netascii.h"
#include "tftp/tftp_options.h"

namespace kx::tftp {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = ReadTransfer::Clock;
using namespace std::chrono_literals;

class MemorySource : public ByteSource {
  public:
    explicit MemorySource(Bytes data, std::size_t fail_at = SIZE_MAX)
        : data_(std::move(data)), fail_at_(fail_at) {}
    std::optional<std::size_t> Read(std::span<std::uint8_t> out) override {
        if (at_ >= fail_at_) return std::nullopt;
        const std::size_t count = std::min(out.size(), data_.size() - at_);
        std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(at_), count, out.begin());
        at_ += count;
        return count;
    }

  private:
    Bytes data_;
    std::size_t fail_at_;
    std::size_t at_ = 0;
};

Bytes Pattern(std::size_t size) {
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return data;
}

std::vector<Bytes> Copy(const ReadTransfer::Datagrams& datagrams) {
    std::vector<Bytes> out;
    for (auto d : datagrams) out.emplace_back(d.begin(), d.end());
    return out;
}

std::uint16_t BlockOf(const Bytes& datagram) {
    auto packet = DecodePacket(datagram);
    return packet ? std::get<Data>(*packet).block : 0xFFFF;
}

TransferSettings Settings(std::uint32_t block_size, std::uint32_t window_size = 1) {
    TransferSettings settings;
    settings.block_size = block_size;
    settings.window_size = window_size;
    settings.timeout = 1s;
    settings.max_retries = 2;
    return settings;
}

TEST(TftpOptionsTest, NegotiatesEachOption) {
    struct Row {
        const char* what;
        std::vector<Option> requested;
        std::optional<std::uint64_t> file_size;
        std::vector<Option> answered;
        std::uint32_t block_size;
        std::uint32_t window_size;
        std::chrono::milliseconds timeout;
    };
    const std::vector<Row> rows = {
        {"none", {}, 10, {}, 512, 1, 1000ms},
        {"blksize", {{"blksize", "1468"}}, 10, {{"blksize", "1468"}}, 1468, 1, 1000ms},
        {"name case kept", {{"BlkSize", "1024"}}, 10, {{"BlkSize", "1024"}}, 1024, 1, 1000ms},
        {"blksize capped", {{"blksize", "70000"}}, 10, {{"blksize", "65464"}}, 65464, 1, 1000ms},
        {"blksize too small", {{"blksize", "7"}}, 10, {}, 512, 1, 1000ms},
        {"blksize not a number", {{"blksize", "12x"}}, 10, {}, 512, 1, 1000ms},
        {"timeout", {{"timeout", "3"}}, 10, {{"timeout", "3"}}, 512, 1, 3000ms},
        {"timeout out of range", {{"timeout", "0"}, {"TIMEOUT", "256"}}, 10, {}, 512, 1, 1000ms},
        {"longest timeout", {{"timeout", "10"}}, 10, {{"timeout", "10"}}, 512, 1, 10000ms},
        // A longer one would let a client that vanished hold its transfer
        // for minutes: left out, the server's own applies.
        {"timeout past the server's", {{"timeout", "11"}}, 10, {}, 512, 1, 1000ms},
        {"timeout as a greedy client asks", {{"timeout", "255"}}, 10, {}, 512, 1, 1000ms},
        {"tsize", {{"tsize", "0"}}, 1234, {{"tsize", "1234"}}, 512, 1, 1000ms},
        {"tsize as atftp asks", {{"tsize", "enable"}}, 5, {{"tsize", "5"}}, 512, 1, 1000ms},
        {"tsize unknown size", {{"tsize", "0"}}, std::nullopt, {}, 512, 1, 1000ms},
        {"tsize of an empty file", {{"tsize", "0"}}, 0, {}, 512, 1, 1000ms},
        {"windowsize", {{"windowsize", "8"}}, 10, {{"windowsize", "8"}}, 512, 8, 1000ms},
        {"windowsize capped",
         {{"windowsize", "1000"}},
         10,
         {{"windowsize", "64"}},
         512,
         64,
         1000ms},
        {"windowsize zero", {{"windowsize", "0"}}, 10, {}, 512, 1, 1000ms},
        // At most 1 MiB of window: a smaller window answered, never a refusal.
        {"largest block and window",
         {{"blksize", "65464"}, {"windowsize", "64"}},
         10,
         {{"blksize", "65464"}, {"windowsize", "16"}},
         65464,
         16,
         1000ms},
        {"window before the block",
         {{"windowsize", "64"}, {"blksize", "32768"}},
         10,
         {{"windowsize", "32"}, {"blksize", "32768"}},
         32768,
         32,
         1000ms},
        {"window within 1 MiB",
         {{"blksize", "1468"}, {"windowsize", "64"}},
         10,
         {{"blksize", "1468"}, {"windowsize", "64"}},
         1468,
         64,
         1000ms},
        {"unknown option", {{"multicast", ""}}, 10, {}, 512, 1, 1000ms},
        {"repeated option",
         {{"blksize", "1024"}, {"blksize", "2048"}},
         10,
         {{"blksize", "1024"}},
         1024,
         1,
         1000ms},
        {"all in order",
         {{"tsize", "0"}, {"blksize", "1428"}, {"timeout", "2"}, {"windowsize", "4"}},
         99,
         {{"tsize", "99"}, {"blksize", "1428"}, {"timeout", "2"}, {"windowsize", "4"}},
         1428,
         4,
         2000ms},
    };
    TransferSettings defaults;
    defaults.timeout = 1000ms;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto result = NegotiateOptions(row.requested, defaults, ServerLimits{}, row.file_size);
        EXPECT_EQ(result.acknowledged, row.answered);
        EXPECT_EQ(result.settings.block_size, row.block_size);
        EXPECT_EQ(result.settings.window_size, row.window_size);
        EXPECT_EQ(result.settings.timeout, row.timeout);
    }
    ServerLimits small{1024, 2};
    auto limited =
        NegotiateOptions({{"blksize", "1468"}, {"windowsize", "16"}}, defaults, small, 1);
    EXPECT_EQ(limited.acknowledged,
              (std::vector<Option>{{"blksize", "1024"}, {"windowsize", "2"}}));
    // What is left of the server's total for windows: down to one block.
    ServerLimits spent;
    for (const auto& [left, window] :
         std::vector<std::pair<std::uint64_t, std::string>>{{8192, "4"}, {2047, "1"}, {0, "1"}}) {
        spent.max_window_bytes = left;
        EXPECT_EQ(NegotiateOptions({{"blksize", "2048"}, {"windowsize", "8"}}, defaults, spent, 1)
                      .acknowledged,
                  (std::vector<Option>{{"blksize", "2048"}, {"windowsize", window}}));
    }
}

// A client that acknowledges the last block of every window receives the
// file whole, whatever its size, block size and window.
TEST(TftpTransferTest, TransfersFilesWhole) {
    struct Row {
        std::size_t size;
        std::uint32_t block_size;
        std::uint32_t window;
    };
    const std::vector<Row> rows = {
        {0, 512, 1},
        {511, 512, 1},
        {512, 512, 1},
        {513, 512, 1},
        {1024, 512, 1},
        {100, 8, 4},
        {96, 8, 4},
        {0, 8, 4},
        {std::size_t{70000} * 8 + 3, 8, 1},  // wraps past 65535
        {std::size_t{70000} * 8, 8, 7},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.size << " bytes, blksize " << row.block_size
                                        << ", window " << row.window);
        const Bytes data = Pattern(row.size);
        ReadTransfer transfer(std::make_unique<MemorySource>(data),
                              Settings(row.block_size, row.window), {});
        Bytes received;
        std::uint64_t expected_block = 1;
        auto now = Clock::now();
        auto datagrams = Copy(transfer.Start(now));
        while (!transfer.finished()) {
            ASSERT_FALSE(datagrams.empty());
            ASSERT_LE(datagrams.size(), row.window);
            for (const auto& datagram : datagrams) {
                ASSERT_EQ(BlockOf(datagram), static_cast<std::uint16_t>(expected_block));
                ++expected_block;
                received.insert(received.end(), datagram.begin() + 4, datagram.end());
            }
            datagrams = Copy(transfer.OnDatagram(EncodeAck(BlockOf(datagrams.back())), now));
        }
        EXPECT_EQ(transfer.state(), ReadTransfer::State::kDone);
        EXPECT_TRUE(datagrams.empty());
        EXPECT_EQ(received, data);
        EXPECT_EQ(transfer.bytes_acknowledged(), row.size);
        EXPECT_EQ(expected_block - 1, row.size / row.block_size + 1);
    }
}

TEST(TftpTransferTest, IgnoresDuplicateAndStaleAcks) {
    ReadTransfer transfer(std::make_unique<MemorySource>(Pattern(2000)), Settings(512), {});
    const auto now = Clock::now();
    ASSERT_EQ(BlockOf(Copy(transfer.Start(now)).at(0)), 1);
    ASSERT_EQ(BlockOf(Copy(transfer.OnDatagram(EncodeAck(1), now)).at(0)), 2);
    // A second ACK 1 (delayed, or the client's own retransmission) must not
    // send block 2 again: that would double every later block.
    EXPECT_TRUE(transfer.OnDatagram(EncodeAck(1), now).empty());
    EXPECT_TRUE(transfer.OnDatagram(EncodeAck(0), now).empty());
    EXPECT_TRUE(transfer.OnDatagram(EncodeAck(9), now).empty());
    EXPECT_EQ(BlockOf(Copy(transfer.OnDatagram(EncodeAck(2), now)).at(0)), 3);
    EXPECT_FALSE(transfer.finished());
}

// In lockstep a repeated ACK is never answered, however late it comes: the
// timer alone resends.
TEST(TftpTransferTest, LockstepIgnoresARepeatedAckAtAnyTime) {
    ReadTransfer transfer(std::make_unique<MemorySource>(Pattern(2000)), Settings(512), {});
    const auto start = Clock::now();
    transfer.Start(start);
    ASSERT_EQ(transfer.OnDatagram(EncodeAck(1), start + 1ms).size(), 1u);
    for (auto later : {2ms, 100ms, 999ms}) {
        EXPECT_TRUE(transfer.OnDatagram(EncodeAck(1), start + later).empty());
    }
}

// A windowed transfer whose first block was lost: the client repeats its ACK
// of the block before the window, and the blocks from the gap go out again at
// once, in a window halved by each loss. A burst of the same repeat sends
// them once; a repeat that comes after the resend had time to arrive (the
// client's timeout: the resend was lost too) sends them again.
TEST(TftpTransferTest, RepeatedAckResendsFromTheGapOnce) {
    ReadTransfer transfer(std::make_unique<MemorySource>(Pattern(std::size_t{80})), Settings(8, 4),
                          {{"windowsize", "4"}});
    const auto start = Clock::now();
    transfer.Start(start);
    // The option acknowledgement's round trip: 10 ms.
    ASSERT_EQ(transfer.OnDatagram(EncodeAck(0), start + 10ms).size(), 4u);
    const auto sent = start + 20ms;
    auto window = Copy(transfer.OnDatagram(EncodeAck(4), sent));
    ASSERT_EQ(window.size(), 4u);
    ASSERT_EQ(BlockOf(window.front()), 5);

    struct Step {
        std::chrono::milliseconds after_sent;
        std::size_t resent;  // blocks sent again at once, from block 5
    };
    const std::vector<Step> steps = {
        {3ms, 2},    // the window's first block was lost: half the window
        {3ms, 0},    // the same repeat again, at once
        {10ms, 0},   //
        {200ms, 0},  // sooner than a quarter of the retransmission timeout
        {260ms, 1},  // the resend was lost as well
        {260ms, 0},  //
        {600ms, 1},  // and again; the window stays at one block
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << "repeat at +" << step.after_sent.count() << " ms");
        auto answer = Copy(transfer.OnDatagram(EncodeAck(4), sent + step.after_sent));
        ASSERT_EQ(answer.size(), step.resent);
        if (step.resent == 0) continue;
        EXPECT_EQ(answer, std::vector<Bytes>(window.begin(), window.begin() + step.resent));
        EXPECT_EQ(transfer.window(), step.resent);
        // The rest of the window follows a short gap later.
        const auto gap = sent + step.after_sent +
                         ReadTransfer::kBurstGap * static_cast<std::int64_t>(step.resent);
        EXPECT_EQ(transfer.deadline(), gap);
        EXPECT_TRUE(transfer.OnTimer(gap - 1ms).empty());
        const auto rest = Copy(transfer.OnTimer(gap));
        ASSERT_FALSE(rest.empty());
        EXPECT_EQ(BlockOf(rest.front()), 5 + step.resent);
    }
    // An older ACK is no sign of a loss in this window.
    EXPECT_TRUE(transfer.OnDatagram(EncodeAck(3), sent + 500ms).empty());
    EXPECT_EQ(BlockOf(Copy(transfer.OnDatagram(EncodeAck(8), sent + 600ms)).at(0)), 9);
}

// The window adapts: each loss halves it, each window acknowledged whole
// grows it by one, never past the window granted, but back to the size that
// lost only after several clean windows; a timeout resends one burst from
// the first unacknowledged block and waits for the client.
TEST(TftpTransferTest, WindowHalvesOnLossAndGrowsBackToTheGrant) {
    ReadTransfer transfer(std::make_unique<MemorySource>(Pattern(std::size_t{8} * 400)),
                          Settings(8, 8), {});
    auto now = Clock::now();
    ASSERT_EQ(transfer.Start(now).size(), 8u);
    EXPECT_EQ(transfer.window(), 8u);
    // Nothing comes back: half the window, from block 1, and no more.
    now += 1s;
    auto resent = Copy(transfer.OnTimer(now));
    ASSERT_EQ(resent.size(), 4u);
    EXPECT_EQ(BlockOf(resent.front()), 1);
    EXPECT_EQ(transfer.deadline(), now + 1s);
    // The client got 1 to 3 only: a gap, so half again, from block 4.
    now += 5ms;
    auto from_gap = Copy(transfer.OnDatagram(EncodeAck(3), now));
    ASSERT_EQ(from_gap.size(), 2u);
    EXPECT_EQ(BlockOf(from_gap.front()), 4);
    EXPECT_EQ(transfer.window(), 2u);
    // Bursts of two a short gap apart fill the granted window of 8 again.
    std::uint16_t last = 5;
    while (transfer.deadline() <= now + ReadTransfer::kBurstGap * 8) {
        now = transfer.deadline();
        for (const auto& datagram : Copy(transfer.OnTimer(now))) last = BlockOf(datagram);
    }
    EXPECT_EQ(last, 11);
    // Each window acknowledged whole grows the window by one, to 3; the
    // last loss was at 4, tried again after 8 clean windows; taken whole, it
    // grows by one a window again, up to 8.
    const std::vector<std::uint32_t> windows = {3, 3, 3, 3, 3, 3, 3, 3, 4, 5, 6, 7, 8, 8};
    for (const std::uint32_t expected : windows) {
        now += 5ms;
        auto next = Copy(transfer.OnDatagram(EncodeAck(last), now));
        EXPECT_EQ(transfer.window(), expected);
        ASSERT_EQ(next.size(), expected);
        while (transfer.deadline() <= now + ReadTransfer::kBurstGap * 8) {
            now = transfer.deadline();
            next = Copy(transfer.OnTimer(now));
        }
        last = BlockOf(next.back());
    }
}

// A window whose ACK is overdue by four round trips lost its end: its first
// block goes again, a few times, each later than the one before, and none
// counts as a retry. Lockstep is never probed.
TEST(TftpTransferTest, AWindowThatLostItsEndIsProbed) {
    ReadTransfer transfer(std::make_unique<MemorySource>(Pattern(std::size_t{800})), Settings(8, 4),
                          {{"windowsize", "4"}});
    const auto start = Clock::now();
    transfer.Start(start);
    // The option acknowledgement's round trip, 10 ms, sets the first delay:
    // the round trip and four times its spread (half of it at first), 30 ms.
    auto now = start + 10ms;
    ASSERT_EQ(transfer.OnDatagram(EncodeAck(0), now).size(), 4u);
    std::vector<Clock::time_point> probes;
    while (transfer.deadline() < now + 1s) {
        now = transfer.deadline();
        const auto probe = Copy(transfer.OnTimer(now));
        ASSERT_FALSE(probe.empty());
        EXPECT_EQ(BlockOf(probe.front()), 1);
        probes.push_back(now);
    }
    ASSERT_EQ(probes.size(), std::size_t{ReadTransfer::kMaxProbes});
    EXPECT_EQ(probes[0], start + 40ms);
    EXPECT_EQ(transfer.window(), 1u);
    for (std::size_t i = 1; i < probes.size(); ++i) EXPECT_GT(probes[i] - probes[i - 1], 30ms);
    // Then the retransmission timeout, with its full count of retries.
    for (int retry = 0; retry < 2; ++retry) {
        now = transfer.deadline();
        EXPECT_EQ(BlockOf(Copy(transfer.OnTimer(now)).at(0)), 1);
        EXPECT_FALSE(transfer.finished());
    }
    // The client answers: the window slides, and its end is probed again.
    EXPECT_EQ(BlockOf(Copy(transfer.OnDatagram(EncodeAck(1), now)).at(0)), 2);

    ReadTransfer lockstep(std::make_unique<MemorySource>(Pattern(800)), Settings(8), {});
    lockstep.Start(start);
    EXPECT_EQ(lockstep.deadline(), start + 1s);
}

// Lockstep is plain RFC 1350: one block in flight, the same block again on
// a timeout, the window never other than one.
TEST(TftpTransferTest, LockstepKeepsOneBlockInFlight) {
    ReadTransfer transfer(std::make_unique<MemorySource>(Pattern(5000)), Settings(512), {});
    auto now = Clock::now();
    const auto first = Copy(transfer.Start(now));
    ASSERT_EQ(first.size(), 1u);
    now += 1s;
    EXPECT_EQ(Copy(transfer.OnTimer(now)), first);
    EXPECT_EQ(transfer.deadline(), now + 1s);
    EXPECT_EQ(transfer.window(), 1u);
    EXPECT_EQ(transfer.OnDatagram(EncodeAck(1), now).size(), 1u);
    EXPECT_EQ(transfer.window(), 1u);
}

// A client that loses datagrams and signals each loss as a boot loader's TFTP
// client does: the first block out of order is answered by one ACK of the last
// block in order; further ones are dropped until the gap is filled; a stall
// repeats that ACK after the client's own timeout, shorter than the server's.
// A gap is mended by the client's ACK; a window that lost its end (nothing
// follows to show the gap) by the server's probe a few round trips later.
// No loss waits for either side's timeout, and the file arrives whole.
TEST(TftpTransferTest, LossesMendedByRepeatedAcks) {
    struct Row {
        const char* what;
        std::size_t blocks;
        std::uint32_t window;
        std::vector<std::size_t> dropped;  // indices of the data datagrams sent
    };
    const std::vector<Row> rows = {
        {"first block of a window", 40, 4, {4, 13, 26}},
        {"inside a window", 40, 8, {3, 10}},
        {"the resent window's first block", 40, 4, {4, 8}},
        {"two in one window", 30, 8, {1, 2}},
        {"last block of a window", 30, 8, {7}},
        {"every eleventh", 200, 8, {11, 22, 33, 44, 55, 66, 77, 88, 99, 110, 121, 132}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const Bytes data = Pattern(row.blocks * 8 + 5);
        ReadTransfer transfer(std::make_unique<MemorySource>(data), Settings(8, row.window),
                              {{"windowsize", std::to_string(row.window)}});
        auto now = Clock::now();
        transfer.Start(now);
        now += 1ms;
        auto out = Copy(transfer.OnDatagram(EncodeAck(0), now));
        Bytes received;
        std::uint16_t in_order = 0;
        std::uint16_t next_ack = static_cast<std::uint16_t>(row.window);
        std::optional<std::uint16_t> last_repeat;
        std::size_t sent = 0;
        int stalls = 0;
        while (!transfer.finished()) {
            std::optional<std::uint16_t> ack;
            for (const auto& datagram : out) {
                const bool drop =
                    std::find(row.dropped.begin(), row.dropped.end(), sent++) != row.dropped.end();
                if (drop) continue;
                if (BlockOf(datagram) != static_cast<std::uint16_t>(in_order + 1)) {
                    if (last_repeat != in_order) ack = in_order;
                    last_repeat = in_order;
                    next_ack = static_cast<std::uint16_t>(in_order + row.window);
                    continue;
                }
                ++in_order;
                received.insert(received.end(), datagram.begin() + 4, datagram.end());
                if (in_order == next_ack || datagram.size() < 4 + 8) {
                    ack = in_order;
                    next_ack = static_cast<std::uint16_t>(next_ack + row.window);
                }
            }
            if (!ack && transfer.deadline() < now + 300ms) {  // the next burst of the window
                now = transfer.deadline();
                out = Copy(transfer.OnTimer(now));
                continue;
            }
            if (!ack) {  // nothing to answer: the client's timeout, shorter than the server's
                ++stalls;
                now += 300ms;
                ack = in_order;
            }
            now += 1ms;
            out = Copy(transfer.OnDatagram(EncodeAck(*ack), now));
            ASSERT_TRUE(sent < row.blocks * 4 && stalls <= 10) << "the transfer does not advance";
        }
        EXPECT_EQ(transfer.state(), ReadTransfer::State::kDone);
        EXPECT_EQ(received, data);
        EXPECT_EQ(stalls, 0) << "a loss waited for the client's timeout";
    }
}

TEST(TftpTransferTest, PartialWindowAckResendsTheRest) {
    ReadTransfer transfer(std::make_unique<MemorySource>(Pattern(std::size_t{80})), Settings(8, 4),
                          {});
    const auto now = Clock::now();
    ASSERT_EQ(transfer.Start(now).size(), 4u);
    // The client lost block 3: it acknowledges 2 and awaits 3 onwards, in
    // a window halved to 2, the rest of the granted 4 a short gap later, its
    // last block alone.
    auto next = Copy(transfer.OnDatagram(EncodeAck(2), now));
    ASSERT_EQ(next.size(), 2u);
    EXPECT_EQ(BlockOf(next.front()), 3);
    EXPECT_EQ(BlockOf(next.back()), 4);
    const auto gap = now + ReadTransfer::kBurstGap * 2;
    auto rest = Copy(transfer.OnTimer(gap));
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(BlockOf(rest.front()), 5);
    const auto last = gap + ReadTransfer::kBurstGap;
    EXPECT_EQ(transfer.deadline(), last);
    rest = Copy(transfer.OnTimer(last));
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(BlockOf(rest.front()), 6);
}

TEST(TftpTransferTest, OptionAckIsAnsweredBeforeData) {
    ReadTransfer transfer(std::make_unique<MemorySource>(Pattern(600)), Settings(1024),
                          {{"blksize", "1024"}});
    const auto now = Clock::now();
    auto first = Copy(transfer.Start(now));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], EncodeOptionAck({{"blksize", "1024"}}));
    EXPECT_EQ(transfer.state(), ReadTransfer::State::kAwaitingOptionAck);
    EXPECT_TRUE(transfer.OnDatagram(EncodeAck(1), now).empty());
    auto data = Copy(transfer.OnDatagram(EncodeAck(0), now));
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].size(), 4u + 600u);
    EXPECT_TRUE(transfer.OnDatagram(EncodeAck(1), now).empty());
    EXPECT_EQ(transfer.state(), ReadTransfer::State::kDone);
}

TEST(TftpTransferTest, RetransmitsOnTimeoutThenGivesUp) {
    for (bool with_options : {false, true}) {
        SCOPED_TRACE(with_options ? "option ack" : "data");
        std::vector<Option> oack;
        if (with_options) oack = {{"tsize", "5000"}};
        ReadTransfer transfer(std::make_unique<MemorySource>(Pattern(5000)), Settings(512), oack);
        const auto start = Clock::now();
        const auto first = Copy(transfer.Start(start));
        EXPECT_EQ(transfer.deadline(), start + 1s);
        EXPECT_TRUE(transfer.OnTimer(start + 999ms).empty());
        auto again = start + 1s;
        for (int retry = 0; retry < 2; ++retry) {
            EXPECT_EQ(Copy(transfer.OnTimer(again)), first);
            again += 1s;
            EXPECT_EQ(transfer.deadline(), again);
        }
        EXPECT_TRUE(transfer.OnTimer(again).empty());
        EXPECT_EQ(transfer.state(), ReadTransfer::State::kFailed);
        EXPECT_EQ(transfer.failure(), "timed out");
    }
}

TEST(TftpTransferTest, AnAckResetsTheRetries) {
    ReadTransfer transfer(std::make_unique<MemorySource>(Pattern(5000)), Settings(512), {});
    auto now = Clock::now();
    transfer.Start(now);
    for (std::uint16_t block = 1; block <= 5; ++block) {
        now += 1s;
        ASSERT_EQ(transfer.OnTimer(now).size(), 1u);  // one retransmission per block
        now += 1s;
        ASSERT_EQ(transfer.OnTimer(now).size(), 1u);
        ASSERT_EQ(transfer.OnDatagram(EncodeAck(block), now).size(), 1u);
    }
    EXPECT_FALSE(transfer.finished());
}

TEST(TftpTransferTest, EndsOnErrorsAndUnexpectedPackets) {
    struct Row {
        const char* what;
        std::vector<std::uint8_t> datagram;
        std::optional<ErrorCode> reply;
        std::string failure;
    };
    const std::vector<Row> rows = {
        {"client error", EncodeError(ErrorCode::kNotDefined, "cancelled"), std::nullopt,
         "client error: cancelled"},
        {"data from client", EncodeData(1, Bytes{1}), ErrorCode::kIllegalOperation,
         "unexpected packet"},
        {"request on transfer port", EncodeRequest(Opcode::kReadRequest, "f", "octet"),
         ErrorCode::kIllegalOperation, "unexpected packet"},
        {"garbage", Bytes{0, 9, 1}, ErrorCode::kIllegalOperation, "malformed packet"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ReadTransfer transfer(std::make_unique<MemorySource>(Pattern(5000)), Settings(512), {});
        const auto now = Clock::now();
        transfer.Start(now);
        auto reply = Copy(transfer.OnDatagram(row.datagram, now));
        EXPECT_EQ(transfer.state(), ReadTransfer::State::kFailed);
        EXPECT_EQ(transfer.failure(), row.failure);
        if (row.reply) {
            ASSERT_EQ(reply.size(), 1u);
            EXPECT_EQ(reply[0], EncodeError(*row.reply));
        } else {
            EXPECT_TRUE(reply.empty());
        }
        EXPECT_TRUE(transfer.OnTimer(now + 10s).empty());
    }
}

TEST(TftpTransferTest, ReadErrorIsReported) {
    ReadTransfer transfer(std::make_unique<MemorySource>(Pattern(5000), 1024), Settings(512), {});
    const auto now = Clock::now();
    transfer.Start(now);
    transfer.OnDatagram(EncodeAck(1), now);
    auto reply = Copy(transfer.OnDatagram(EncodeAck(2), now));
    EXPECT_EQ(transfer.state(), ReadTransfer::State::kFailed);
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(reply[0], EncodeError(ErrorCode::kNotDefined, "read error"));
}

TEST(NetasciiTest, EncodesLineEnds) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"", ""},
        {"plain", "plain"},
        {"a\nb", "a\r\nb"},
        {"a\rb", std::string("a\r\0b", 4)},
        {"a\r\nb", std::string("a\r\0\r\nb", 6)},
        {"\n\n", "\r\n\r\n"},
        {std::string("\0\xFF", 2), std::string("\0\xFF", 2)},
    };
    for (const auto& [input, expected] : rows) {
        for (std::size_t chunk : {1, 2, 3, 512}) {
            SCOPED_TRACE(testing::PrintToString(input) + " chunk " + std::to_string(chunk));
            NetasciiSource source(
                std::make_unique<MemorySource>(Bytes(input.begin(), input.end())));
            std::string output;
            for (;;) {
                Bytes buffer(chunk);
                auto count = source.Read(buffer);
                ASSERT_TRUE(count);
                output.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*count));
                if (*count < chunk) break;
            }
            EXPECT_EQ(output, expected);
        }
    }
}

}  // namespace
}  // namespace kx::tftp
