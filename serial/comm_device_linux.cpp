// The Linux serial device: a tty opened by path, taken exclusively, set to raw
// mode through termios and modem-control ioctls, and restored on close.
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "common/fd_io.h"
#include "common/unique_fd.h"
#include "serial/comm_device.h"
#include "serial/custom_rate_linux.h"
#include "serial/line_termios_linux.h"

namespace kx {

namespace {

// The one errno-to-outcome mapping of the link.
IoResult FromErrno(int error) {
    // EAGAIN means poll Handle() and retry; EBADF means the descriptor was closed under the
    // caller; ENOTTY, EINVAL and ENOSYS are how an ioctl the device lacks fails, such as
    // TIOCGICOUNT on a pseudo-terminal.
    switch (error) {
        case EAGAIN:
            return IoResult::kWouldBlock;
        case EBADF:
            return IoResult::kClosed;
        case ENOTTY:
        case EINVAL:
        case ENOSYS:
            return IoResult::kNotSupported;
        default:
            return IoResult::kFailed;
    }
}

// errno as the failure of the call that just failed.
std::error_code LastError() {
    return {errno, std::generic_category()};
}

// For reads and writes, which have no optional feature to lack.
IoResult TransferResult(int error) {
    // A read or write has no optional feature, so EINVAL maps to kNotSupported here and is then
    // reported as kFailed.
    const IoResult result = FromErrno(error);
    return result == IoResult::kNotSupported ? IoResult::kFailed : result;
}

class LinuxCommDevice final : public CommDevice {
  public:
    // Closing here restores the recorded settings even when the owner never called Close.
    ~LinuxCommDevice() override { Close(); }

    std::error_code Open(const std::string& name) override {
        // Any earlier port is closed and restored first, so one device holds at most one port.
        Close();
        // O_NONBLOCK makes Read and Write end with EAGAIN (kWouldBlock) instead of blocking, since
        // the threads poll Handle(); O_NOCTTY keeps the port from becoming this process's
        // controlling terminal.
        UniqueFd fd(::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        if (!fd.Valid()) return LastError();
        // flock refuses a second open by anyone, root included; TIOCEXCL also
        // keeps out programs that do not take the lock.
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) return LastError();
        // A refused TIOCEXCL does not fail the open; exclusive_ only records whether Close must
        // undo it with TIOCNXCL.
        exclusive_ = ::ioctl(fd.Get(), TIOCEXCL) == 0;
        fd_ = std::move(fd);
        return {};
    }

    bool IsCharacterDevice() override {
        // A failed fstat counts as not a character device.
        struct stat info {};
        return ::fstat(fd_.Get(), &info) == 0 && S_ISCHR(info.st_mode);
    }

    // Checks that the device is a terminal and keeps its settings for Close().
    std::error_code PrepareTerminal() override {
        termios original{};
        // On a file that is not a terminal this fails with ENOTTY, and that error is what
        // PrepareTerminal returns.
        if (::tcgetattr(fd_.Get(), &original) != 0) return LastError();
        original_ = original;
        serial_rs485 rs485{};
        // Without driver RS-485 support original_rs485_ stays empty, and ApplyRtsToggle then does
        // nothing.
        if (::ioctl(fd_.Get(), TIOCGRS485, &rs485) == 0) original_rs485_ = rs485;
        return {};
    }

    void Close() override {
        // Returning at once makes a second Close, such as the destructor after ClosePort,
        // harmless.
        if (!fd_.Valid()) return;
        if (original_) ::tcsetattr(fd_.Get(), TCSANOW, &*original_);
        if (rs485_changed_ && original_rs485_) ::ioctl(fd_.Get(), TIOCSRS485, &*original_rs485_);
        if (exclusive_) ::ioctl(fd_.Get(), TIOCNXCL);
        fd_.Reset();
        // Clearing the records makes a later Open start from the new port's own settings.
        original_.reset();
        original_rs485_.reset();
        rs485_changed_ = false;
        exclusive_ = false;
    }

    [[nodiscard]] int Handle() const override { return fd_.Get(); }

    void Purge(PurgeSide side) override {
        const int queue = side == PurgeSide::kInput    ? TCIFLUSH
                          : side == PurgeSide::kOutput ? TCOFLUSH
                                                       : TCIOFLUSH;
        ::tcflush(fd_.Get(), queue);
    }

    bool ApplyLineSettings(const CommSettings& settings) override {
        termios current{};
        // Starting from the current termios keeps every field that LineTermios leaves alone.
        if (::tcgetattr(fd_.Get(), &current) != 0) return false;
        const termios wanted = LineTermios(current, settings);
        bool accepted = ::tcsetattr(fd_.Get(), TCSANOW, &wanted) == 0;
        // A rate without a B-code is set after tcsetattr, and only when tcsetattr succeeded.
        if (accepted && !SpeedCode(settings.BaudRate)) {
            accepted = SetCustomBaudRate(fd_.Get(), settings.BaudRate);
        }
        // Modem lines and RS-485 are best effort: a pseudo-terminal has neither.
        const ModemLines lines = ModemControl(settings);
        // The results of these ioctls are ignored: the return value reflects only the termios and
        // custom-rate steps.
        if (lines.raise != 0) ::ioctl(fd_.Get(), TIOCMBIS, &lines.raise);
        if (lines.lower != 0) ::ioctl(fd_.Get(), TIOCMBIC, &lines.lower);
        // Called on every apply, so leaving TransmissionAvailable puts back the port's original
        // RS-485 flags.
        ApplyRtsToggle(WantsRtsToggle(settings));
        return accepted;
    }

    bool ApplyTimeouts(const CommTimeouts& timeouts) override {
        // Linux timeouts are only stored for the receive thread to time its reads; there is
        // nothing to refuse, so this is always true.
        timeouts_.Set(timeouts);
        return true;
    }

    [[nodiscard]] CommTimeouts Timeouts() const override { return timeouts_.Get(); }

    IoResult ReadLineCounters(LineCounters& counters) override {
        serial_icounter_struct counts{};
        // On a pty this yields kNotSupported, and the link then reports no line events.
        if (::ioctl(fd_.Get(), TIOCGICOUNT, &counts) != 0) return FromErrno(errno);
        counters.frame = static_cast<std::uint32_t>(counts.frame);
        counters.overrun = static_cast<std::uint32_t>(counts.overrun);
        counters.parity = static_cast<std::uint32_t>(counts.parity);
        counters.breaks = static_cast<std::uint32_t>(counts.brk);
        counters.buffer_overrun = static_cast<std::uint32_t>(counts.buf_overrun);
        counters.carrier_changes = static_cast<std::uint32_t>(counts.dcd);
        counters.rings = static_cast<std::uint32_t>(counts.rng);
        return IoResult::kDone;
    }

    IoResult Read(void* Buffer, std::size_t size, std::size_t& count) override {
        // Zeroing count first means that every result other than kDone reports no bytes.
        count = 0;
        const ssize_t got = ReadRetry(fd_.Get(), Buffer, size);
        if (got > 0) {
            count = static_cast<std::size_t>(got);
            return IoResult::kDone;
        }
        if (got == 0) return IoResult::kFailed;  // end of file: the line hung up
        // EIO is how a tty reports that its far end went away.
        return TransferResult(errno);
    }

    IoResult Write(const void* Buffer, std::size_t size, std::size_t& count) override {
        count = 0;
        const ssize_t put = WriteRetry(fd_.Get(), Buffer, size);
        if (put > 0) {
            count = static_cast<std::size_t>(put);
            return IoResult::kDone;
        }
        // A write that moves nothing is retried later rather than treated as failed.
        if (put == 0) return IoResult::kWouldBlock;
        return TransferResult(errno);
    }

  private:
    void ApplyRtsToggle(bool toggle) {
        // Nothing happens when the driver has no RS-485, or when no toggle is wanted and none was
        // set.
        if (!original_rs485_ || (!toggle && !rs485_changed_)) return;
        serial_rs485 wanted = *original_rs485_;
        if (toggle) {
            wanted.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
            // With RTS on send and not after it, RTS is up while sending and drops afterwards;
            // every other RS-485 field keeps its original value.
            wanted.flags &= ~static_cast<__u32>(SER_RS485_RTS_AFTER_SEND);
        }
        // The flag changes only on success, so a refused ioctl leaves Close with nothing to undo.
        if (::ioctl(fd_.Get(), TIOCSRS485, &wanted) == 0) rs485_changed_ = toggle;
    }

    UniqueFd fd_;
    bool exclusive_ = false;
    // These stay empty until PrepareTerminal succeeds, so Close restores only what was actually
    // recorded.
    std::optional<termios> original_;
    std::optional<serial_rs485> original_rs485_;
    bool rs485_changed_ = false;
    SharedTimeouts timeouts_;
};

}  // namespace

std::unique_ptr<CommDevice> NewLinuxCommDevice() {
    return std::make_unique<LinuxCommDevice>();
}

// Tests override this to put a fake device behind the same interface.
std::unique_ptr<CommDevice> CommSystem::NewDevice() {
    return NewLinuxCommDevice();
}

}  // namespace kx
