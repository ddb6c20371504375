// The server side of one read transfer, as a state machine with no sockets in
// it. The caller feeds it the datagrams that arrive on the transfer's port and
// the passing of time; it answers with the datagrams to send.
//
//   Start          sends the option acknowledgement, or the first window
//   OnDatagram     an ACK that acknowledges every block in flight slides the
//                  window and sends the next one; an ACK of a block inside
//                  it, or a repeated ACK of the block just before it, shows a
//                  gap: the blocks from the first unacknowledged one go out
//                  again at once (after such a resend, only a repeat a
//                  quarter of the retransmission timeout later sends again,
//                  so that a burst of repeats never multiplies the traffic,
//                  the "Sorcerer's Apprentice" fault); in lockstep a repeat
//                  is ignored; an ERROR ends the transfer; any other packet
//                  is answered with an error
//   OnTimer        sends the next burst of a window, or past the deadline
//                  sends the option acknowledgement or the first
//                  unacknowledged blocks again, up to max_retries times, then
//                  gives up
//
// The window adapts to loss. The client acknowledges once per window it was
// granted (window_size), so up to that many blocks are kept in flight; they
// go out in bursts of the current window, each burst a short gap (kBurstGap
// per block at first) after the one before, or at once on an ACK. A loss (a
// timeout, or an ACK showing a gap) halves the current window; each window
// acknowledged whole grows it by one, never above the window granted, and
// never straight back to the size that lost: a client whose receive ring
// takes fewer frames than a burst loses the burst's end every time, so that
// size is tried again only after several clean windows (twice as many after
// each failed try). A window whose ACK is overdue lost its end: it is
// probed. A lossless client is sent whole windows back to back, and lockstep
// (window 1) is plain RFC 1350.
//
// Block numbers are counted in 64 bits and sent modulo 65536, so they wrap
// from 65535 to 0 and files of any size transfer.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tftp/tftp_options.h"
#include "tftp/tftp_packet.h"

namespace kx::tftp {

// The bytes of the file as they go on the wire, read front to back.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Fills out as far as the data lasts; returns the count (less than
    // out.size() only at the end), or nothing on a read error.
    virtual std::optional<std::size_t> Read(std::span<std::uint8_t> out) = 0;
};

class ReadTransfer {
  public:
    using Clock = std::chrono::steady_clock;
    using Datagrams = std::vector<std::span<const std::uint8_t>>;

    enum class State { kAwaitingOptionAck, kSending, kDone, kFailed };

    // option_ack: the options to acknowledge before the data; empty for none.
    ReadTransfer(std::unique_ptr<ByteSource> source, const TransferSettings& settings,
                 const std::vector<Option>& option_ack);

    // Each returns the datagrams to send now, valid until the next call.
    const Datagrams& Start(Clock::time_point now);
    const Datagrams& OnDatagram(std::span<const std::uint8_t> bytes, Clock::time_point now);
    const Datagrams& OnTimer(Clock::time_point now);

    State state() const { return state_; }
    bool finished() const { return state_ == State::kDone || state_ == State::kFailed; }
    // When OnTimer is next due; meaningless once finished.
    Clock::time_point deadline() const { return std::min({deadline_, burst_due_, probe_due_}); }
    // Payload bytes the client has acknowledged.
    std::uint64_t bytes_acknowledged() const { return bytes_acknowledged_; }
    // Why the transfer failed ("timed out", "client error: ..."); empty otherwise.
    const std::string& failure() const { return failure_; }
    const TransferSettings& settings() const { return settings_; }
    // The current window: blocks sent in one burst, 1 to settings().window_size.
    std::uint32_t window() const { return window_now_; }

    // The pause after a burst, per block in it, before the next burst of the
    // same window: time for a slow receiver (a boot loader with a ring of a
    // few frames) to take the burst in.
    static constexpr std::chrono::microseconds kBurstGap{125};
    // Clean windows before a burst of the size that last lost is tried again
    // (doubled by each failed try, up to the most).
    static constexpr int kCleanWindowsBeforeRetry = 8;
    static constexpr int kMaxCleanWindowsBeforeRetry = 256;
    // Probes of a window whose end seems lost: at most this many between two
    // ACKs that slide the window, the first after the round trip and four
    // times its spread, and no sooner than kMinProbeDelay.
    static constexpr int kMaxProbes = 3;
    static constexpr std::chrono::milliseconds kMinProbeDelay{25};

  private:
    struct Block {
        std::vector<std::uint8_t> datagram;  // header and payload
        std::uint64_t number = 0;
    };

    void SendBurst(Clock::time_point now);
    void Resend(Clock::time_point now);
    bool FillWindow();
    void OnAck(std::uint16_t number, Clock::time_point now);
    void OnLoss(Clock::time_point now);
    void Shrink();
    void Grow();
    void Probe(Clock::time_point now);
    Clock::duration ProbeDelay() const;
    void Measure(Clock::duration sample);
    void Fail(std::string why, std::optional<ErrorCode> reply = std::nullopt);

    std::unique_ptr<ByteSource> source_;
    TransferSettings settings_;
    std::vector<std::uint8_t> option_ack_;
    State state_ = State::kSending;
    std::deque<Block> window_;   // blocks read and not yet acknowledged
    std::size_t sent_ = 0;       // ... of which the first sent_ are in flight
    std::size_t ever_sent_ = 0;  // ... and the first ever_sent_ went out at least once
    std::uint32_t window_now_ = 1;
    std::uint32_t lost_at_ = 0;  // the burst that last lost, while not taken whole since
    int clean_windows_ = 0;      // windows acknowledged whole at the current burst
    int clean_needed_ = kCleanWindowsBeforeRetry;
    bool trying_ = false;  // the last step was to a size that had lost
    std::vector<std::vector<std::uint8_t>> spare_buffers_;
    std::uint64_t next_block_ = 1;  // number of the next block to read
    bool last_block_read_ = false;  // a short block has been read
    int retries_ = 0;
    Clock::time_point deadline_{};                            // of the retransmission
    Clock::time_point burst_due_ = Clock::time_point::max();  // of the next burst
    Clock::time_point probe_due_ = Clock::time_point::max();  // of the next probe
    Clock::time_point round_sent_{};  // when the window's last block went out
    Clock::duration rtt_{};           // the round trip, smoothed
    Clock::duration rtt_spread_{};    // ... and how far samples stray from it
    bool rtt_known_ = false;
    int probes_ = 0;
    Clock::time_point sent_at_{};  // when blocks last went out again
    bool sent_again_ = false;      // ... since the last ACK that slid the window
    std::uint64_t bytes_acknowledged_ = 0;
    std::string failure_;
    std::vector<std::uint8_t> error_;  // an error datagram being sent
    Datagrams out_;
};

}  // namespace kx::tftp
