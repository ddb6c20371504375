// The Windows serial device: a COM port opened for overlapped I/O, set up
// through its DCB and COMMTIMEOUTS, and restored on close.
//
// The link threads wait for readiness (event_fd.h): Handle() is a
// manual-reset event that is signalled while Read() has something to do, a
// completed overlapped read to hand over or none outstanding yet. Read()
// hands over what the read brought and starts the next one. A device read
// waits for the first byte and ends at the first pause after it (an interval
// timeout of 1 ms, no total), and the receive thread times each chunk from
// the timeouts TComm applied (read_timer.h), exactly as on Linux. (The
// documented "first byte or a constant" setting, MAXDWORD/MAXDWORD/constant,
// never completes under wine.) A write is overlapped and
// waited for; purging the transmit side aborts one that is pending. Line
// events come from WaitCommEvent (EV_ERR, EV_RLSD, EV_RING) and
// ClearCommError and are counted, for the receive thread to compare.
#include <algorithm>
#include <array>
#include <optional>

#include "common/unique_fd.h"
#include "serial/comm.h"
#include "serial/comm_device.h"
#include "serial/line_dcb_win32.h"
#include "serial/read_timer.h"

namespace kx {

namespace {

// The pause after a byte that ends one device read.
constexpr DWORD kDeviceReadIntervalMs = 1;

IoResult FromError(DWORD error) {
    switch (error) {
        case ERROR_IO_INCOMPLETE:
        case ERROR_IO_PENDING:
            return IoResult::kWouldBlock;
        case ERROR_INVALID_HANDLE:
            return IoResult::kClosed;
        case ERROR_NOT_SUPPORTED:  // a pseudo-terminal under wine: no line events
        case ERROR_INVALID_FUNCTION:
        case ERROR_CALL_NOT_IMPLEMENTED:
            return IoResult::kNotSupported;
        default:
            return IoResult::kFailed;
    }
}

// The Win32 error of the call that just failed.
std::error_code LastError() {
    return {static_cast<int>(::GetLastError()), std::system_category()};
}

IoResult TransferResult(DWORD error) {
    const IoResult result = FromError(error);
    return result == IoResult::kNotSupported ? IoResult::kFailed : result;
}

// COM1 to COM9 open by their bare names, COM10 and up only through the
// device namespace; a name that already has a path is passed unchanged.
std::string DevicePath(const std::string& name) {
    if (name.find('\\') != std::string::npos) return name;
    return "\\\\.\\" + name;
}

class Win32CommDevice final : public CommDevice {
  public:
    ~Win32CommDevice() override { Close(); }

    std::error_code Open(const std::string& name) override {
        Close();
        port_ = ::CreateFileA(DevicePath(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
        if (port_ == INVALID_HANDLE_VALUE) return LastError();
        // Signalled at first: no read is outstanding, Read() starts one.
        read_event_ = ::CreateEventA(nullptr, TRUE, TRUE, nullptr);
        if (read_event_ == nullptr) return LastError();
        // The threads wait on it by its handle value, which owns it.
        read_event_fd_.Reset(static_cast<int>(HandleToLong(read_event_)));
        write_event_ = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (write_event_ == nullptr) return LastError();
        line_event_ = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (line_event_ == nullptr) return LastError();
        return {};
    }

    bool IsCharacterDevice() override { return ::GetFileType(port_) == FILE_TYPE_CHAR; }

    // Sizes the driver queues and keeps the port's settings for Close().
    std::error_code PrepareTerminal() override {
        if (!::SetupComm(port_, 4096, 4096)) return LastError();
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!::GetCommState(port_, &dcb)) return LastError();
        original_dcb_ = dcb;
        COMMTIMEOUTS timeouts{};
        if (::GetCommTimeouts(port_, &timeouts)) original_timeouts_ = timeouts;
        return {};
    }

    void Close() override {
        if (port_ != INVALID_HANDLE_VALUE) {
            // Ends a pending WaitCommEvent, then cancels whatever else is
            // outstanding and waits until the system is done with our buffers.
            if (line_watch_) ::SetCommMask(port_, 0);
            ::CancelIoEx(port_, nullptr);
            DWORD ignored = 0;
            if (read_pending_) ::GetOverlappedResult(port_, &read_ov_, &ignored, TRUE);
            if (line_pending_) ::GetOverlappedResult(port_, &line_ov_, &ignored, TRUE);
            if (original_dcb_) ::SetCommState(port_, &*original_dcb_);
            if (original_timeouts_) ::SetCommTimeouts(port_, &*original_timeouts_);
            ::CloseHandle(port_);
        }
        read_event_fd_.Reset();
        read_event_ = nullptr;
        for (HANDLE* event : {&write_event_, &line_event_}) {
            if (*event != nullptr) ::CloseHandle(*event);
            *event = nullptr;
        }
        port_ = INVALID_HANDLE_VALUE;
        read_pending_ = line_pending_ = line_watch_ = false;
        read_have_ = read_given_ = 0;
        counters_ = {};
        original_dcb_.reset();
        original_timeouts_.reset();
    }

    [[nodiscard]] int Handle() const override { return read_event_fd_.Get(); }

    void Purge(PurgeSide side) override {
        DWORD flags = 0;
        if (side != PurgeSide::kOutput) flags |= PURGE_RXABORT | PURGE_RXCLEAR;
        if (side != PurgeSide::kInput) flags |= PURGE_TXABORT | PURGE_TXCLEAR;
        ::PurgeComm(port_, flags);
    }

    bool ApplyLineSettings(const CommSettings& settings) override {
        DCB current{};
        current.DCBlength = sizeof current;
        if (!::GetCommState(port_, &current)) return false;
        DCB wanted = LineDcb(current, settings);
        return ::SetCommState(port_, &wanted) != 0;
    }

    bool ApplyTimeouts(const CommTimeouts& timeouts) override {
        timeouts_.Set(timeouts);
        COMMTIMEOUTS port{};
        if (!::GetCommTimeouts(port_, &port)) return false;
        port.ReadIntervalTimeout = kDeviceReadIntervalMs;
        port.ReadTotalTimeoutMultiplier = 0;
        port.ReadTotalTimeoutConstant = 0;
        port.WriteTotalTimeoutMultiplier = timeouts.WriteTotalTimeoutMultiplier;
        port.WriteTotalTimeoutConstant = timeouts.WriteTotalTimeoutConstant;
        return ::SetCommTimeouts(port_, &port) != 0;
    }

    [[nodiscard]] CommTimeouts Timeouts() const override { return timeouts_.Get(); }

    IoResult ReadLineCounters(LineCounters& counters) override {
        if (!line_watch_) {
            if (!::SetCommMask(port_, EV_ERR | EV_RLSD | EV_RING))
                return FromError(::GetLastError());
            line_watch_ = true;
        }
        if (line_pending_) {
            DWORD ignored = 0;
            if (::GetOverlappedResult(port_, &line_ov_, &ignored, FALSE)) {
                line_pending_ = false;
                CountModemEvents(line_mask_);
            } else if (::GetLastError() == ERROR_OPERATION_ABORTED) {
                line_pending_ = false;
            } else if (::GetLastError() != ERROR_IO_INCOMPLETE) {
                return FromError(::GetLastError());
            }
        }
        DWORD errors = 0;
        if (!::ClearCommError(port_, &errors, nullptr)) return FromError(::GetLastError());
        CountErrors(errors);
        if (!line_pending_) {
            ::ResetEvent(line_event_);
            line_ov_ = OVERLAPPED{};
            line_ov_.hEvent = line_event_;
            line_mask_ = 0;
            if (::WaitCommEvent(port_, &line_mask_, &line_ov_)) {
                CountModemEvents(line_mask_);
            } else if (::GetLastError() == ERROR_IO_PENDING) {
                line_pending_ = true;
            } else {
                return FromError(::GetLastError());
            }
        }
        counters = counters_;
        return IoResult::kDone;
    }

    IoResult Read(void* Buffer, std::size_t size, std::size_t& count) override {
        count = 0;
        // At most: collect a read, start the next, collect it if it was immediate.
        for (int turn = 0; turn < 3; ++turn) {
            if (read_given_ < read_have_) {
                count = std::min(size, read_have_ - read_given_);
                std::copy_n(read_buffer_.data() + read_given_, count, static_cast<BYTE*>(Buffer));
                read_given_ += count;
                // All handed over: the next read starts now.
                if (read_given_ == read_have_ && StartRead() != IoResult::kWouldBlock) {
                    // Done at once, or failed: either shows on the next call.
                    ::SetEvent(read_event_);
                }
                return IoResult::kDone;
            }
            if (read_pending_) {
                DWORD got = 0;
                read_pending_ = false;
                if (!::GetOverlappedResult(port_, &read_ov_, &got, FALSE)) {
                    const DWORD error = ::GetLastError();
                    if (error == ERROR_IO_INCOMPLETE) {
                        read_pending_ = true;
                        return IoResult::kWouldBlock;
                    }
                    if (error != ERROR_OPERATION_ABORTED) return TransferResult(error);
                    got = 0;  // purged: start again
                }
                read_have_ = got;
                read_given_ = 0;
                if (got > 0) continue;
            }
            const IoResult started = StartRead();
            if (started != IoResult::kDone) return started;
        }
        return IoResult::kWouldBlock;
    }

    IoResult Write(const void* Buffer, std::size_t size, std::size_t& count) override {
        count = 0;
        ::ResetEvent(write_event_);
        OVERLAPPED overlapped{};
        overlapped.hEvent = write_event_;
        // A write done at once reports its count here: wine's
        // GetOverlappedResult says 0 for it.
        DWORD put = 0;
        if (::WriteFile(port_, Buffer, static_cast<DWORD>(size), &put, &overlapped)) {
            count = put;
            return IoResult::kDone;
        }
        if (::GetLastError() != ERROR_IO_PENDING) return TransferResult(::GetLastError());
        if (!::GetOverlappedResult(port_, &overlapped, &put, TRUE)) {
            // Aborted by the purge that stops the transmit side.
            if (::GetLastError() == ERROR_OPERATION_ABORTED) return IoResult::kClosed;
            return TransferResult(::GetLastError());
        }
        count = put;
        return IoResult::kDone;
    }

  private:
    // Starts one overlapped read: Done when it completed at once (its bytes
    // handed over on the next turn), WouldBlock while it is outstanding.
    IoResult StartRead() {
        read_have_ = read_given_ = 0;
        ::ResetEvent(read_event_);
        read_ov_ = OVERLAPPED{};
        read_ov_.hEvent = read_event_;
        DWORD got = 0;
        if (::ReadFile(port_, read_buffer_.data(), static_cast<DWORD>(read_buffer_.size()), &got,
                       &read_ov_)) {
            read_have_ = got;  // done at once: its count is this one
            return IoResult::kDone;
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_IO_PENDING) return TransferResult(error);
        read_pending_ = true;
        return IoResult::kWouldBlock;
    }

    void CountErrors(DWORD errors) {
        if ((errors & CE_FRAME) != 0) ++counters_.frame;
        if ((errors & CE_OVERRUN) != 0) ++counters_.overrun;
        if ((errors & CE_RXPARITY) != 0) ++counters_.parity;
        if ((errors & CE_BREAK) != 0) ++counters_.breaks;
        if ((errors & CE_RXOVER) != 0) ++counters_.buffer_overrun;
    }

    void CountModemEvents(DWORD mask) {
        if ((mask & EV_RLSD) != 0) ++counters_.carrier_changes;
        if ((mask & EV_RING) != 0) ++counters_.rings;
    }

    HANDLE port_ = INVALID_HANDLE_VALUE;
    std::optional<DCB> original_dcb_;
    std::optional<COMMTIMEOUTS> original_timeouts_;
    SharedTimeouts timeouts_;

    // The receive thread's: one overlapped read and one line-event wait.
    HANDLE read_event_ = nullptr;
    UniqueFd read_event_fd_;
    OVERLAPPED read_ov_{};
    bool read_pending_ = false;
    std::array<BYTE, kReadSize> read_buffer_{};
    std::size_t read_have_ = 0;
    std::size_t read_given_ = 0;
    HANDLE line_event_ = nullptr;
    OVERLAPPED line_ov_{};
    DWORD line_mask_ = 0;
    bool line_watch_ = false;
    bool line_pending_ = false;
    LineCounters counters_;

    // The transmit thread's.
    HANDLE write_event_ = nullptr;
};

}  // namespace

std::unique_ptr<CommDevice> NewWin32CommDevice() {
    return std::make_unique<Win32CommDevice>();
}

std::unique_ptr<CommDevice> CommSystem::NewDevice() {
    return NewWin32CommDevice();
}

}  // namespace kx
