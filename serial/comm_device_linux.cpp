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
#include <mutex>
#include <optional>

#include "comm_device.h"
#include "custom_rate_linux.h"
#include "event_fd.h"
#include "fd_io.h"
#include "line_termios.h"
#include "unique_fd.h"

namespace kx {

namespace {

// The one errno-to-outcome mapping of the link.
IoResult FromErrno(int Error) {
    switch (Error) {
        case EAGAIN:
            return IoResult::WouldBlock;
        case EBADF:
            return IoResult::Closed;
        case ENOTTY:
        case EINVAL:
        case ENOSYS:
            return IoResult::NotSupported;
        default:
            return IoResult::Failed;
    }
}

// For reads and writes, which have no optional feature to lack.
IoResult TransferResult(int Error) {
    const IoResult result = FromErrno(Error);
    return result == IoResult::NotSupported ? IoResult::Failed : result;
}

class LinuxCommDevice final : public CommDevice {
  public:
    ~LinuxCommDevice() override { Close(); }

    bool Open(const std::string& Name) override {
        Close();
        UniqueFd fd(::open(Name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        if (!fd.Valid()) return false;
        // flock refuses a second open by anyone, root included; TIOCEXCL also
        // keeps out programs that do not take the lock.
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) return false;
        exclusive_ = ::ioctl(fd.Get(), TIOCEXCL) == 0;
        fd_ = std::move(fd);
        return true;
    }

    bool IsCharacterDevice() override {
        struct stat info {};
        return ::fstat(fd_.Get(), &info) == 0 && S_ISCHR(info.st_mode);
    }

    // Checks that the device is a terminal and keeps its settings for Close().
    bool PrepareTerminal() override {
        termios original{};
        if (::tcgetattr(fd_.Get(), &original) != 0) return false;
        original_ = original;
        serial_rs485 rs485{};
        if (::ioctl(fd_.Get(), TIOCGRS485, &rs485) == 0) originalRs485_ = rs485;
        return true;
    }

    void Close() override {
        if (!fd_.Valid()) return;
        if (original_) ::tcsetattr(fd_.Get(), TCSANOW, &*original_);
        if (rs485Changed_ && originalRs485_) ::ioctl(fd_.Get(), TIOCSRS485, &*originalRs485_);
        if (exclusive_) ::ioctl(fd_.Get(), TIOCNXCL);
        fd_.Reset();
        original_.reset();
        originalRs485_.reset();
        rs485Changed_ = false;
        exclusive_ = false;
    }

    [[nodiscard]] int Handle() const override { return fd_.Get(); }

    void Purge(PurgeSide Side) override {
        const int queue = Side == PurgeSide::Input    ? TCIFLUSH
                          : Side == PurgeSide::Output ? TCOFLUSH
                                                      : TCIOFLUSH;
        ::tcflush(fd_.Get(), queue);
    }

    bool ApplyLineSettings(const CommSettings& Settings) override {
        termios current{};
        if (::tcgetattr(fd_.Get(), &current) != 0) return false;
        const termios wanted = LineTermios(current, Settings);
        bool accepted = ::tcsetattr(fd_.Get(), TCSANOW, &wanted) == 0;
        if (accepted && !SpeedCode(Settings.BaudRate)) {
            accepted = SetCustomBaudRate(fd_.Get(), Settings.BaudRate);
        }
        // Modem lines and RS-485 are best effort: a pseudo-terminal has neither.
        const ModemLines lines = ModemControl(Settings);
        if (lines.Raise != 0) ::ioctl(fd_.Get(), TIOCMBIS, &lines.Raise);
        if (lines.Lower != 0) ::ioctl(fd_.Get(), TIOCMBIC, &lines.Lower);
        ApplyRtsToggle(WantsRtsToggle(Settings));
        return accepted;
    }

    bool ApplyTimeouts(const CommTimeouts& Timeouts) override {
        const std::scoped_lock lock(timeoutsMutex_);
        timeouts_ = Timeouts;
        return true;
    }

    [[nodiscard]] CommTimeouts Timeouts() const override {
        const std::scoped_lock lock(timeoutsMutex_);
        return timeouts_;
    }

    IoResult ReadLineCounters(LineCounters& Counters) override {
        serial_icounter_struct counts{};
        if (::ioctl(fd_.Get(), TIOCGICOUNT, &counts) != 0) return FromErrno(errno);
        Counters.Frame = static_cast<std::uint32_t>(counts.frame);
        Counters.Overrun = static_cast<std::uint32_t>(counts.overrun);
        Counters.Parity = static_cast<std::uint32_t>(counts.parity);
        Counters.Break = static_cast<std::uint32_t>(counts.brk);
        Counters.BufferOverrun = static_cast<std::uint32_t>(counts.buf_overrun);
        Counters.CarrierChanges = static_cast<std::uint32_t>(counts.dcd);
        Counters.Rings = static_cast<std::uint32_t>(counts.rng);
        return IoResult::Done;
    }

    IoResult Read(void* Buffer, std::size_t Size, std::size_t& Count) override {
        Count = 0;
        const ssize_t got = ReadRetry(fd_.Get(), Buffer, Size);
        if (got > 0) {
            Count = static_cast<std::size_t>(got);
            return IoResult::Done;
        }
        if (got == 0) return IoResult::Failed;  // end of file: the line hung up
        // EIO is how a tty reports that its far end went away.
        return TransferResult(errno);
    }

    IoResult Write(const void* Buffer, std::size_t Size, std::size_t& Count) override {
        Count = 0;
        const ssize_t put = WriteRetry(fd_.Get(), Buffer, Size);
        if (put > 0) {
            Count = static_cast<std::size_t>(put);
            return IoResult::Done;
        }
        if (put == 0) return IoResult::WouldBlock;
        return TransferResult(errno);
    }

  private:
    void ApplyRtsToggle(bool Toggle) {
        if (!originalRs485_ || (!Toggle && !rs485Changed_)) return;
        serial_rs485 wanted = *originalRs485_;
        if (Toggle) {
            wanted.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
            wanted.flags &= ~static_cast<__u32>(SER_RS485_RTS_AFTER_SEND);
        }
        if (::ioctl(fd_.Get(), TIOCSRS485, &wanted) == 0) rs485Changed_ = Toggle;
    }

    UniqueFd fd_;
    bool exclusive_ = false;
    std::optional<termios> original_;
    std::optional<serial_rs485> originalRs485_;
    bool rs485Changed_ = false;
    mutable std::mutex timeoutsMutex_;
    CommTimeouts timeouts_;
};

}  // namespace

std::unique_ptr<CommDevice> NewLinuxCommDevice() {
    return std::make_unique<LinuxCommDevice>();
}

std::unique_ptr<CommDevice> CommSystem::NewDevice() {
    return NewLinuxCommDevice();
}

int CommSystem::NewEvent() {
    return NewEventFd();
}

std::thread CommSystem::NewThread(std::function<void()> Body) {
    return std::thread(std::move(Body));
}

}  // namespace kx
