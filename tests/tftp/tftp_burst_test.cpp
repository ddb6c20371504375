// The burst a client takes whole, learned. A boot loader whose network card
// has a receive ring of a few frames loses the end of every burst larger than
// the ring: the datagrams sent at once beyond it are dropped, those sent a gap
// later find the ring drained. The transfer shrinks its burst on each loss and
// tries the size that lost again only after clean windows, so resends stay
// few; a client that takes every burst whole gets the granted window back.
#include <gtest/gtest.h>

#include <optional>

#include "tftp/tftp_transfer.h"

namespace kx::tftp {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = ReadTransfer::Clock;
using namespace std::chrono_literals;

class PatternSource : public ByteSource {
  public:
    explicit PatternSource(std::size_t size) : size_(size) {}
    std::optional<std::size_t> Read(std::span<std::uint8_t> out) override {
        const std::size_t count = std::min(out.size(), size_ - at_);
        for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(at_ + i);
        at_ += count;
        return count;
    }

  private:
    std::size_t size_;
    std::size_t at_ = 0;
};

constexpr std::uint32_t kBlockSize = 16;

// U-Boot's TFTP client behind a receive ring of ring frames: it acknowledges
// every window-th block, the last one, and the first block out of order (by
// the last in order, once per block number, then counting its window anew
// from there).
class RingClient {
  public:
    RingClient(std::size_t ring, std::uint16_t window) : ring_(ring), window_(window) {}

    // The datagrams sent at once; the ACK to send, if any.
    std::optional<std::uint16_t> Take(const ReadTransfer::Datagrams& datagrams) {
        std::optional<std::uint16_t> ack;
        std::size_t taken = 0;
        for (const auto datagram : datagrams) {
            if (taken++ == ring_) break;  // the ring is full: the rest is lost
            const auto packet = DecodePacket(datagram);
            const auto& data = std::get<Data>(*packet);
            if (data.block != static_cast<std::uint16_t>(in_order_ + 1)) {
                if (last_repeat_ != in_order_) ack = in_order_;
                last_repeat_ = in_order_;
                next_ack_ = static_cast<std::uint16_t>(in_order_ + window_);
                continue;
            }
            ++in_order_;
            ++blocks_;
            if (in_order_ == next_ack_ || data.payload.size() < kBlockSize) {
                ack = in_order_;
                next_ack_ = static_cast<std::uint16_t>(next_ack_ + window_);
            }
        }
        return ack;
    }
    std::uint16_t in_order() const { return in_order_; }
    std::size_t blocks() const { return blocks_; }
    void set_ring(std::size_t ring) { ring_ = ring; }

  private:
    std::size_t ring_;
    std::uint16_t window_;
    std::uint16_t in_order_ = 0;
    std::uint16_t next_ack_ = window_;
    std::optional<std::uint16_t> last_repeat_;
    std::size_t blocks_ = 0;
};

struct Run {
    std::size_t sent = 0;  // data datagrams
    int stalls = 0;        // losses left to the client's timeout
    std::uint32_t last_window = 0;
};

// Serves blocks of a file to client, 2 ms a round trip; the ring becomes
// later_ring once half the file is through.
Run Serve(RingClient& client, std::size_t blocks, std::uint32_t window, std::size_t later_ring) {
    ReadTransfer transfer(std::make_unique<PatternSource>(blocks * kBlockSize + 5),
                          {kBlockSize, window, 1s, 5}, {{"windowsize", std::to_string(window)}});
    Run run;
    auto now = Clock::now();
    auto count = [&](const ReadTransfer::Datagrams& out) -> const ReadTransfer::Datagrams& {
        run.sent += out.size();
        return out;
    };
    transfer.Start(now);  // the option acknowledgement, answered a round trip later
    now += 2ms;
    auto ack = client.Take(count(transfer.OnDatagram(EncodeAck(0), now)));
    while (!transfer.finished() && run.sent < blocks * 4 && run.stalls <= 10) {
        if (client.blocks() > blocks / 2) client.set_ring(later_ring);
        if (!ack && transfer.deadline() < now + 300ms) {  // the next burst, or a probe
            now = transfer.deadline();
            ack = client.Take(count(transfer.OnTimer(now)));
            continue;
        }
        if (!ack) {  // the client's own timeout
            ++run.stalls;
            now += 300ms;
            ack = client.in_order();
        }
        now += 2ms;  // the round trip
        ack = client.Take(count(transfer.OnDatagram(EncodeAck(*ack), now)));
    }
    EXPECT_EQ(transfer.state(), ReadTransfer::State::kDone);
    run.last_window = transfer.window();
    return run;
}

TEST(TftpBurstTest, ABurstTheClientCannotTakeWholeShrinksAndStaysSmall) {
    struct Row {
        const char* what;
        std::size_t ring;
        std::uint32_t window;
        std::size_t most_resent;  // in thousandths of the blocks
    };
    const std::vector<Row> rows = {
        {"ring of 4, window 8", 4, 8, 30},
        {"ring of 2, window 8", 2, 8, 30},
        {"ring of 5, window 16", 5, 16, 30},
        {"ring of 1, window 4", 1, 4, 30},
        {"ring of 8, window 8: never a resend", 8, 8, 0},
    };
    constexpr std::size_t kBlocks = 3000;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        RingClient client(row.ring, static_cast<std::uint16_t>(row.window));
        const auto run = Serve(client, kBlocks, row.window, row.ring);
        EXPECT_EQ(client.blocks(), kBlocks + 1);
        EXPECT_EQ(run.stalls, 0);
        const std::size_t resent = run.sent - (kBlocks + 1);
        EXPECT_LE(resent * 1000, row.most_resent * kBlocks) << resent << " of " << run.sent;
        if (row.ring >= row.window) EXPECT_EQ(run.last_window, row.window);
    }
}

// A client that takes only 3 frames at once for the first half of the file,
// then every burst whole (its load eased): the burst grows back to the
// window granted.
TEST(TftpBurstTest, CleanWindowsGrowTheBurstBackToTheGrant) {
    RingClient client(3, 8);
    const auto run = Serve(client, 4000, 8, 64);
    EXPECT_EQ(client.blocks(), 4001u);
    EXPECT_EQ(run.stalls, 0);
    EXPECT_EQ(run.last_window, 8u);
}

}  // namespace
}  // namespace kx::tftp
