#include "tftp_transfer.h"

#include <utility>

namespace kx::tftp {

ReadTransfer::ReadTransfer(std::unique_ptr<ByteSource> source, const TransferSettings& settings,
                           const std::vector<Option>& option_ack)
    : source_(std::move(source)), settings_(settings) {
    if (!option_ack.empty()) {
        option_ack_ = EncodeOptionAck(option_ack);  // encoded once, resent as is
        state_ = State::kAwaitingOptionAck;
    }
}

const ReadTransfer::Datagrams& ReadTransfer::Start(Clock::time_point now) {
    out_.clear();
    if (state_ == State::kAwaitingOptionAck) {
        out_.emplace_back(option_ack_);
        deadline_ = now + settings_.timeout;
    } else {
        SendWindow(now);
    }
    return out_;
}

const ReadTransfer::Datagrams& ReadTransfer::OnDatagram(std::span<const std::uint8_t> bytes,
                                                        Clock::time_point now) {
    out_.clear();
    if (finished()) return out_;
    auto packet = DecodePacket(bytes);
    if (!packet) {
        Fail("malformed packet", ErrorCode::kIllegalOperation);
    } else if (const auto* ack = std::get_if<Ack>(&*packet)) {
        OnAck(ack->block, now);
    } else if (const auto* error = std::get_if<Error>(&*packet)) {
        Fail("client error: " + error->message);
    } else {
        Fail("unexpected packet", ErrorCode::kIllegalOperation);
    }
    return out_;
}

const ReadTransfer::Datagrams& ReadTransfer::OnTimer(Clock::time_point now) {
    out_.clear();
    if (finished() || now < deadline_) return out_;
    if (retries_ >= settings_.max_retries) {
        Fail("timed out");
        return out_;
    }
    ++retries_;
    if (state_ == State::kAwaitingOptionAck) {
        out_.emplace_back(option_ack_);
        deadline_ = now + settings_.timeout;
    } else {
        SendWindow(now, true);
    }
    return out_;
}

void ReadTransfer::OnAck(std::uint16_t number, Clock::time_point now) {
    if (state_ == State::kAwaitingOptionAck) {
        if (number != 0) return;
        state_ = State::kSending;
        retries_ = 0;
        SendWindow(now);
        return;
    }
    // Find the acknowledged block among those in flight; an ACK for none of
    // them is a repeat or stale.
    std::size_t acknowledged = 0;
    for (std::size_t i = 0; i < window_.size(); ++i) {
        if (static_cast<std::uint16_t>(window_[i].number) == number) {
            acknowledged = i + 1;
            break;
        }
    }
    if (acknowledged == 0) {
        if (settings_.window_size > 1 && !window_.empty() &&
            number == static_cast<std::uint16_t>(window_.front().number - 1)) {
            OnRepeatedAck(now);
        }
        return;
    }
    for (std::size_t i = 0; i < acknowledged; ++i) {
        bytes_acknowledged_ += window_.front().datagram.size() - kHeaderSize;
        spare_buffers_.push_back(std::move(window_.front().datagram));
        window_.pop_front();
    }
    retries_ = 0;
    if (window_.empty() && last_block_read_) {
        state_ = State::kDone;
        return;
    }
    SendWindow(now);
}

// The client got blocks up to the one before the window, and not the window's
// first: the window goes out again at once, however soon the repeat comes. A
// boot loader reports a gap only once per block number, so a report held back
// (because it might be a copy) costs its whole timeout; a copy answered costs
// one window. After such a resend (or the timer's), further repeats of the
// same ACK are a burst, or copies made on the way, and would each send the
// window once more; only a repeat that comes when the resend had time to
// arrive (a client that lost it too repeats after its own timeout) sends it
// again.
void ReadTransfer::OnRepeatedAck(Clock::time_point now) {
    if (sent_again_ && now - sent_at_ < Clock::duration(settings_.timeout) / 4) return;
    SendWindow(now, true);
}

// Reads blocks until the window is full or the file has ended; false on a
// read error.
bool ReadTransfer::FillWindow() {
    while (window_.size() < settings_.window_size && !last_block_read_) {
        Block block;
        if (!spare_buffers_.empty()) {
            block.datagram = std::move(spare_buffers_.back());
            spare_buffers_.pop_back();
        }
        block.datagram.resize(kHeaderSize + settings_.block_size);
        auto count = source_->Read(std::span(block.datagram).subspan(kHeaderSize));
        if (!count) return false;
        block.datagram.resize(kHeaderSize + *count);
        block.number = next_block_++;
        WriteDataHeader(static_cast<std::uint16_t>(block.number),
                        std::span<std::uint8_t, kHeaderSize>(block.datagram.data(), kHeaderSize));
        last_block_read_ = *count < settings_.block_size;
        window_.push_back(std::move(block));
    }
    return true;
}

void ReadTransfer::SendWindow(Clock::time_point now, bool again) {
    if (!FillWindow()) {
        Fail("read error", ErrorCode::kNotDefined);
        return;
    }
    for (const auto& block : window_) out_.emplace_back(block.datagram);
    deadline_ = now + settings_.timeout;
    sent_at_ = now;
    sent_again_ = again;
}

void ReadTransfer::Fail(std::string why, std::optional<ErrorCode> reply) {
    state_ = State::kFailed;
    failure_ = std::move(why);
    out_.clear();
    if (reply) {
        error_ = EncodeError(*reply, *reply == ErrorCode::kNotDefined ? std::string_view(failure_)
                                                                      : ErrorText(*reply));
        out_.emplace_back(error_);
    }
}

}  // namespace kx::tftp
