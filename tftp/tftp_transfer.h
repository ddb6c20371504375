// The server side of one read transfer, as a state machine with no sockets in
// it. The caller feeds it the datagrams that arrive on the transfer's port and
// the passing of time; it answers with the datagrams to send.
//
//   Start          sends the option acknowledgement, or the first window
//   OnDatagram     an ACK that acknowledges blocks in flight slides the window
//                  and sends the next one; in a window of more than one block,
//                  an ACK of the block just before the window (a client that
//                  lost the window's first block says so by repeating its last
//                  ACK) sends the window again at once; after a resend, only
//                  a repeat a quarter of the retransmission timeout later
//                  sends it again, so that a burst of repeats never
//                  multiplies the traffic (the "Sorcerer's Apprentice"
//                  fault); in lockstep, and for any other ACK, a repeat is
//                  ignored; an ERROR ends the transfer; any other packet is
//                  answered with an error
//   OnTimer        past the deadline, sends the option acknowledgement or the
//                  whole window again, up to max_retries times, then gives up
//
// Block numbers are counted in 64 bits and sent modulo 65536, so they wrap
// from 65535 to 0 and files of any size transfer.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tftp_options.h"
#include "tftp_packet.h"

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
    Clock::time_point deadline() const { return deadline_; }
    // Payload bytes the client has acknowledged.
    std::uint64_t bytes_acknowledged() const { return bytes_acknowledged_; }
    // Why the transfer failed ("timed out", "client error: ..."); empty otherwise.
    const std::string& failure() const { return failure_; }
    const TransferSettings& settings() const { return settings_; }

  private:
    struct Block {
        std::vector<std::uint8_t> datagram;  // header and payload
        std::uint64_t number = 0;
    };

    void SendWindow(Clock::time_point now, bool again = false);
    bool FillWindow();
    void OnAck(std::uint16_t number, Clock::time_point now);
    void OnRepeatedAck(Clock::time_point now);
    void Fail(std::string why, std::optional<ErrorCode> reply = std::nullopt);

    std::unique_ptr<ByteSource> source_;
    TransferSettings settings_;
    std::vector<std::uint8_t> option_ack_;
    State state_ = State::kSending;
    std::deque<Block> window_;  // blocks sent and not yet acknowledged
    std::vector<std::vector<std::uint8_t>> spare_buffers_;
    std::uint64_t next_block_ = 1;  // number of the next block to read
    bool last_block_read_ = false;  // a short block has been read
    int retries_ = 0;
    Clock::time_point deadline_{};
    Clock::time_point sent_at_{};  // when the window last went out
    bool sent_again_ = false;      // ... and it was a resend
    std::uint64_t bytes_acknowledged_ = 0;
    std::string failure_;
    std::vector<std::uint8_t> error_;  // an error datagram being sent
    Datagrams out_;
};

}  // namespace kx::tftp
