#include "tftp/tftp_transfer.h"

#include <utility>

namespace kx::tftp {

ReadTransfer::ReadTransfer(std::unique_ptr<ByteSource> source, const TransferSettings& settings,
                           const std::vector<Option>& option_ack)
    : source_(std::move(source)),
      settings_(settings),
      window_now_(std::max<std::uint32_t>(settings.window_size, 1)) {
    settings_.window_size = window_now_;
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
        round_sent_ = now;
    } else {
        SendBurst(now);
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
    if (finished()) return out_;
    if (now >= deadline_) {
        if (retries_ >= settings_.max_retries) {
            Fail("timed out");
            return out_;
        }
        ++retries_;
        if (state_ == State::kAwaitingOptionAck) {
            out_.emplace_back(option_ack_);
            deadline_ = now + settings_.timeout;
        } else {
            // Nothing came back: one burst from the first unacknowledged
            // block, the rest only once the client answers.
            Shrink();
            Resend(now);
            burst_due_ = Clock::time_point::max();
        }
    } else if (now >= burst_due_) {
        SendBurst(now);
    } else if (now >= probe_due_) {
        Probe(now);
    }
    return out_;
}

// A window whose ACK is overdue by several round trips lost its end, which
// a client that acknowledges whole windows only reports after its own
// timeout: the first unacknowledged block goes again, in a halved window, and
// the client's answer (its ACK, or its report of the gap this makes) resumes
// the transfer. A few probes, each later than the one before, then the
// retransmission timeout alone. Probes are not retries.
void ReadTransfer::Probe(Clock::time_point now) {
    ++probes_;
    Shrink();
    Resend(now);
    // Its last block twice: a client that had the rest, and takes this one
    // in order, sees the copy out of order, which it reports at once.
    if (!out_.empty()) out_.push_back(out_.back());
    burst_due_ = Clock::time_point::max();
    probe_due_ =
        probes_ < kMaxProbes ? now + ProbeDelay() * (1 << probes_) : Clock::time_point::max();
}

ReadTransfer::Clock::duration ReadTransfer::ProbeDelay() const {
    if (!rtt_known_) return settings_.timeout;
    return std::clamp<Clock::duration>(rtt_ + 4 * rtt_spread_, kMinProbeDelay, settings_.timeout);
}

void ReadTransfer::OnAck(std::uint16_t number, Clock::time_point now) {
    if (state_ == State::kAwaitingOptionAck) {
        if (number != 0) return;
        state_ = State::kSending;
        if (retries_ == 0) Measure(now - round_sent_);
        retries_ = 0;
        SendBurst(now);
        return;
    }
    // Find the acknowledged block among those in flight; an ACK for none of
    // them is a repeat or stale.
    std::size_t acknowledged = 0;
    for (std::size_t i = 0; i < ever_sent_; ++i) {
        if (static_cast<std::uint16_t>(window_[i].number) == number) {
            acknowledged = i + 1;
            break;
        }
    }
    if (acknowledged == 0) {
        if (settings_.window_size > 1 && !window_.empty() &&
            number == static_cast<std::uint16_t>(window_.front().number - 1)) {
            OnLoss(now);
        }
        return;
    }
    // Blocks sent before a resend count too: the client may have them.
    const bool whole = acknowledged >= sent_;
    for (std::size_t i = 0; i < acknowledged; ++i) {
        bytes_acknowledged_ += window_.front().datagram.size() - kHeaderSize;
        spare_buffers_.push_back(std::move(window_.front().datagram));
        window_.pop_front();
    }
    sent_ -= std::min(sent_, acknowledged);
    ever_sent_ -= acknowledged;
    // Only a round sent once times the round trip.
    if (whole && !sent_again_ && retries_ == 0 && sent_ == 0) Measure(now - round_sent_);
    retries_ = 0;
    probes_ = 0;
    sent_again_ = false;
    if (window_.empty() && last_block_read_) {
        state_ = State::kDone;
        return;
    }
    if (!whole) {
        // The client reports a gap: it has the blocks up to this one only.
        OnLoss(now);
        return;
    }
    Grow();
    SendBurst(now);
}

// A gap the client reports: the blocks from the first unacknowledged one go
// out again at once, however soon the report comes (a boot loader reports a
// gap only once per block number, so a report held back, because it might be
// a copy, costs its whole timeout; a copy answered costs one burst). After
// such a resend, further repeats of the same ACK are a burst, or copies made
// on the way, and would each send it once more; only a repeat that comes when
// the resend had time to arrive (a client that lost it too repeats after its
// own timeout) sends it again. Each such loss halves the window.
void ReadTransfer::OnLoss(Clock::time_point now) {
    if (sent_again_ && now - sent_at_ < Clock::duration(settings_.timeout) / 4) {
        // A client that answers the timer's resend has it: the rest follows.
        if (burst_due_ == Clock::time_point::max() && sent_ < window_.size()) SendBurst(now);
        return;
    }
    Shrink();
    Resend(now);
}

// A loss: the burst is halved, and the size that lost is remembered, since a
// client whose receive ring is smaller than a burst loses the burst's end
// each time (a loss that costs a resend, and often a probe's wait). A loss
// right after a try of that size doubles the clean windows the next try
// waits for.
void ReadTransfer::Shrink() {
    if (trying_) clean_needed_ = std::min(clean_needed_ * 2, kMaxCleanWindowsBeforeRetry);
    trying_ = false;
    lost_at_ = window_now_;
    window_now_ = std::max<std::uint32_t>(window_now_ / 2, 1);
    clean_windows_ = 0;
}

// A window acknowledged whole: the burst grows by one, up to the granted
// window; but to the size that last lost only after clean_needed_ clean
// windows. A window taken whole at that size clears the mark.
void ReadTransfer::Grow() {
    ++clean_windows_;
    if (trying_) {
        trying_ = false;
        if (window_now_ >= lost_at_) lost_at_ = 0;
    }
    if (window_now_ >= settings_.window_size) return;
    const bool step_lost = lost_at_ != 0 && window_now_ + 1 >= lost_at_;
    if (step_lost && clean_windows_ < clean_needed_) return;
    trying_ = step_lost;
    clean_windows_ = 0;
    ++window_now_;
}

void ReadTransfer::Resend(Clock::time_point now) {
    sent_ = 0;
    SendBurst(now);
    sent_at_ = now;
    sent_again_ = true;
}

// Reads blocks until the granted window is full or the file has ended; false
// on a read error.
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

// Sends the next burst of the window: up to the current window of blocks
// not yet in flight; the rest of the window follows a short gap later.
void ReadTransfer::SendBurst(Clock::time_point now) {
    if (!FillWindow()) {
        Fail("read error", ErrorCode::kNotDefined);
        return;
    }
    const std::size_t begin = sent_;
    std::size_t end = std::min<std::size_t>(sent_ + window_now_, window_.size());
    // While the window is cut by losses, its last block goes alone: a burst
    // too large for the receiver loses its end, and the end of a window is
    // the one loss the client does not report until its timeout.
    if (window_now_ < settings_.window_size && end == window_.size() && end - begin > 1) --end;
    for (; sent_ < end; ++sent_) out_.emplace_back(window_[sent_].datagram);
    ever_sent_ = std::max(ever_sent_, sent_);
    burst_due_ = sent_ < window_.size() ? now + kBurstGap * static_cast<std::int64_t>(end - begin)
                                        : Clock::time_point::max();
    deadline_ = now + settings_.timeout;
    probe_due_ = Clock::time_point::max();
    if (sent_ == window_.size()) {
        round_sent_ = now;
        if (settings_.window_size > 1 && probes_ < kMaxProbes) probe_due_ = now + ProbeDelay();
    }
}

// The round trip and its spread, smoothed as TCP does (RFC 6298).
void ReadTransfer::Measure(Clock::duration sample) {
    if (!rtt_known_) {
        rtt_ = sample;
        rtt_spread_ = sample / 2;
        rtt_known_ = true;
        return;
    }
    const auto deviation = sample > rtt_ ? sample - rtt_ : rtt_ - sample;
    rtt_spread_ = (rtt_spread_ * 3 + deviation) / 4;
    rtt_ = (rtt_ * 7 + sample) / 8;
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
