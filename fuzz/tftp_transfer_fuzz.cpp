// libFuzzer harness of the TFTP read-transfer state machine, fed a file of
// any size (generated, so that large files with wrapping block numbers cost no
// memory), a read request's options and then any sequence of datagrams from
// the client, acknowledgements of blocks in flight, and the passing of time.
// Aborts when:
//   a datagram sent is not a well-formed DATA, OACK or ERROR packet; a DATA
//   block is larger than the block size, lies outside the window, or carries
//   other bytes than the file's at its place; more blocks are in flight than
//   the window allows; the acknowledged byte count shrinks, passes the file's
//   size, or differs from it when the transfer is done; anything is sent after
//   the end; the timer resends more often than the retries and probes allow; a burst of
//   repeated ACKs of the block before the window, at one instant, sends the
//   window more than once (in lockstep: at all); and for the adaptive window:
//   the current window leaves 1..granted, or changes other than by halving
//   (on a loss) or growing by one; one answer sends more blocks than the
//   current window, or blocks that neither start at the first unacknowledged
//   one (a window, or a resend from the gap) nor follow on from the blocks
//   sent just before (the next burst of a window), or are not consecutive
//   (but for a probe's last block sent twice).
// Memory stays bounded by the window (run it with -malloc_limit_mb).
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "tftp/netascii.h"
#include "tftp/tftp_options.h"
#include "tftp/tftp_packet.h"
#include "tftp/tftp_transfer.h"

namespace {

using namespace kx::tftp;
using Clock = ReadTransfer::Clock;

// Names the broken invariant by its line before aborting.
void Check(bool condition, int line = __builtin_LINE()) {
    if (condition) return;
    std::fprintf(stderr, "invariant broken at %s:%d\n", __FILE__, line);
    std::abort();
}

std::uint8_t FileByte(std::uint64_t offset) {
    return static_cast<std::uint8_t>((offset * 131) ^ (offset >> 9) ^
                                     (offset % 13 == 0 ? '\n' : 0));
}

// The file: FileByte at each offset, failing at fail_at when set.
class PatternSource : public ByteSource {
  public:
    PatternSource(std::uint64_t size, std::uint64_t fail_at) : size_(size), fail_at_(fail_at) {}
    std::optional<std::size_t> Read(std::span<std::uint8_t> out) override {
        std::size_t count = 0;
        while (count < out.size() && at_ < size_) {
            if (at_ == fail_at_) return std::nullopt;
            out[count++] = FileByte(at_++);
        }
        return count;
    }

  private:
    std::uint64_t size_;
    std::uint64_t fail_at_;
    std::uint64_t at_ = 0;
};

// What the client should receive: the file itself, or its netascii form.
std::vector<std::uint8_t> Expected(std::uint64_t size, bool netascii) {
    std::vector<std::uint8_t> bytes;
    for (std::uint64_t at = 0; at < size; ++at) {
        const std::uint8_t byte = FileByte(at);
        if (netascii && byte == '\n') {
            bytes.insert(bytes.end(), {'\r', '\n'});
        } else if (netascii && byte == '\r') {
            bytes.insert(bytes.end(), {'\r', 0});
        } else {
            bytes.push_back(byte);
        }
    }
    return bytes;
}

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::uint8_t Byte() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    std::vector<std::uint8_t> Bytes(std::size_t count) {
        count = count < size ? count : size;
        std::vector<std::uint8_t> bytes(data, data + count);
        data += count;
        size -= count;
        return bytes;
    }
};

class Harness {
  public:
    explicit Harness(Reader& in) : in_(in) {
        // The file: small text for netascii (its wire form is built here in
        // full), up to 2 MiB raw otherwise (enough for block numbers to wrap).
        netascii_ = in.Byte() % 4 == 0;
        const std::uint64_t scale = netascii_ ? 64 : 8192;
        size_ = (in.Byte() * 256U + in.Byte()) * scale / 256 + in.Byte() % 4;
        const std::uint64_t fail_at = in.Byte() % 8 == 0 ? size_ / 2 : UINT64_MAX;
        std::vector<Option> options;
        if (in.Byte() % 2 != 0) {
            options.push_back({"blksize", std::to_string(in.Byte() * 256U + in.Byte())});
        }
        if (in.Byte() % 2 != 0) options.push_back({"windowsize", std::to_string(in.Byte() % 80)});
        if (in.Byte() % 2 != 0) options.push_back({"tsize", "0"});
        if (in.Byte() % 2 != 0) options.push_back({"timeout", std::to_string(in.Byte())});
        TransferSettings defaults;
        defaults.max_retries = in.Byte() % 6;
        const auto negotiation =
            NegotiateOptions(options, defaults, ServerLimits{},
                             netascii_ ? std::nullopt : std::optional<std::uint64_t>(size_));
        settings_ = negotiation.settings;
        std::unique_ptr<ByteSource> source = std::make_unique<PatternSource>(size_, fail_at);
        if (netascii_) {
            source = std::make_unique<NetasciiSource>(std::move(source));
            expected_ = Expected(size_, true);
            size_ = expected_.size();
        }
        transfer_ =
            std::make_unique<ReadTransfer>(std::move(source), settings_, negotiation.acknowledged);
        window_ = transfer_->window();
    }

    void Run() {
        Observe(transfer_->Start(now_), false);
        while (in_.size > 0) {
            switch (in_.Byte() % 7) {
                case 0:  // acknowledge the newest block in flight, many times over
                    for (int i = in_.Byte() * 4 + 1; i > 0 && !transfer_->finished(); --i) {
                        Observe(transfer_->OnDatagram(
                                    EncodeAck(static_cast<std::uint16_t>(newest_)), now_),
                                false);
                    }
                    break;
                case 1:  // acknowledge any block number
                    Observe(
                        transfer_->OnDatagram(
                            EncodeAck(static_cast<std::uint16_t>(in_.Byte() * 256U + in_.Byte())),
                            now_),
                        false);
                    break;
                case 2:  // any datagram at all
                    Observe(transfer_->OnDatagram(in_.Bytes(in_.Byte()), now_), false);
                    break;
                case 3:  // time passes, up to past the deadline
                    now_ += std::chrono::milliseconds(in_.Byte() * 1100);
                    Observe(transfer_->OnTimer(now_), true);
                    break;
                case 4:  // the client gives up
                    Observe(transfer_->OnDatagram(EncodeError(ErrorCode::kNotDefined, "bye"), now_),
                            false);
                    break;
                case 5:  // acknowledge the option acknowledgement
                    Observe(transfer_->OnDatagram(EncodeAck(0), now_), false);
                    break;
                case 6:  // lost the window's first block: a burst of repeated ACKs
                    RepeatBurst(in_.Byte() % 8 + 1);
                    break;
            }
        }
    }

  private:
    void RepeatBurst(int count) {
        if (transfer_->state() != ReadTransfer::State::kSending) return;
        const auto before = static_cast<std::uint16_t>(acknowledged_ / settings_.block_size);
        int answered = 0;
        for (int i = 0; i < count && !transfer_->finished(); ++i) {
            const auto& out = transfer_->OnDatagram(EncodeAck(before), now_);
            if (!out.empty()) ++answered;
            Observe(out, false);
        }
        Check(answered <= (settings_.window_size > 1 ? 1 : 0));
    }

    void Observe(const ReadTransfer::Datagrams& out, bool timer) {
        const std::uint64_t acknowledged = transfer_->bytes_acknowledged();
        const std::uint64_t acknowledged_before = acknowledged_;
        // The option acknowledgement's ACK starts the data, and the count of retries.
        const bool data_started =
            awaiting_ && transfer_->state() != ReadTransfer::State::kAwaitingOptionAck;
        awaiting_ = transfer_->state() == ReadTransfer::State::kAwaitingOptionAck;
        if (data_started) resends_ = 0;
        Check(acknowledged >= acknowledged_ && acknowledged <= size_);
        Check(transfer_->state() != ReadTransfer::State::kDone || acknowledged == size_);
        if (was_finished_) Check(out.empty());
        was_finished_ = transfer_->finished();
        acknowledged_ = acknowledged;
        const std::uint32_t window = transfer_->window();
        Check(window >= 1 && window <= settings_.window_size);
        Check(window == window_ || window == std::max<std::uint32_t>(window_ / 2, 1) ||
              window == std::min(window_ + 1, settings_.window_size));
        window_ = window;
        bool retry = false;
        bool copied = false;
        std::uint64_t previous = 0;  // the block before, in this answer
        for (const auto& datagram : out) {
            const auto packet = DecodePacket(datagram);
            Check(packet.has_value());
            if (const auto* data = std::get_if<Data>(&*packet)) {
                const std::uint64_t number = CheckData(*data);
                if (previous == 0) {
                    // A window or a resend begins at the first unacknowledged
                    // block; the next burst of a window follows the last one.
                    const std::uint64_t first = acknowledged_ / settings_.block_size + 1;
                    Check(number == first || number == follows_);
                    retry = timer && number == first;
                } else if (number == previous && timer && !copied) {
                    copied = true;  // a probe's last block, once more
                } else {
                    Check(number == previous + 1 && !copied);
                }
                previous = number;
            } else {
                Check(std::holds_alternative<OptionAck>(*packet) ||
                      std::holds_alternative<Error>(*packet));
                retry = timer && std::holds_alternative<OptionAck>(*packet);
            }
        }
        if (previous != 0) {
            Check(out.size() <= window + (copied ? 1 : 0));
            follows_ = previous + 1;
        }
        // Each timer resend is one retry; an acknowledgement that slides the
        // window starts the count again.
        // Probes of a window's lost end come on top of them, a few.
        if (retry) {
            Check(++resends_ <=
                  static_cast<unsigned>(settings_.max_retries + ReadTransfer::kMaxProbes));
        }
        if (!timer && acknowledged > acknowledged_before) resends_ = 0;
    }

    // Checks a DATA block against the file; its number counted in 64 bits.
    std::uint64_t CheckData(const Data& data) {
        // Blocks before those acknowledged are all full, so the window starts
        // right after them; the number on the wire is taken modulo 65536.
        const std::uint64_t first = acknowledged_ / settings_.block_size + 1;
        const std::uint64_t number = first + static_cast<std::uint16_t>(data.block - first);
        Check(number < first + settings_.window_size);
        const std::uint64_t offset = (number - 1) * settings_.block_size;
        Check(offset <= size_ && data.payload.size() <= settings_.block_size);
        Check(data.payload.size() == std::min<std::uint64_t>(settings_.block_size, size_ - offset));
        for (std::size_t i = 0; i < data.payload.size(); ++i) {
            const std::uint8_t expected = netascii_ ? expected_[offset + i] : FileByte(offset + i);
            Check(data.payload[i] == expected);
        }
        newest_ = std::max(newest_, number);
        return number;
    }

    Reader& in_;
    bool netascii_ = false;
    std::uint64_t size_ = 0;
    std::vector<std::uint8_t> expected_;
    TransferSettings settings_;
    std::unique_ptr<ReadTransfer> transfer_;
    Clock::time_point now_{};
    std::uint64_t acknowledged_ = 0;
    std::uint64_t newest_ = 0;  // the highest block number sent
    unsigned resends_ = 0;
    std::uint32_t window_ = 0;   // the current window after the last answer
    std::uint64_t follows_ = 0;  // the block after the last one sent
    bool awaiting_ = true;       // the option acknowledgement is not yet acknowledged
    bool was_finished_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in{data, size};
    Harness harness(in);
    harness.Run();
    return 0;
}
