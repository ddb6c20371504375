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
#include <mutex>
#include <optional>

#include "comm.h"
#include "comm_device.h"
#include "event_fd.h"
#include "line_dcb_win32.h"
#include "read_timer.h"
#include "unique_fd.h"

namespace kx {

namespace {

// The pause after a byte that ends one device read.
constexpr DWORD kDeviceReadIntervalMs = 1;

IoResult FromError(DWORD Error) {
    switch (Error) {
        case ERROR_IO_INCOMPLETE:
        case ERROR_IO_PENDING:
            return IoResult::WouldBlock;
        case ERROR_INVALID_HANDLE:
            return IoResult::Closed;
        case ERROR_NOT_SUPPORTED:  // a pseudo-terminal under wine: no line events
        case ERROR_INVALID_FUNCTION:
        case ERROR_CALL_NOT_IMPLEMENTED:
            return IoResult::NotSupported;
        default:
            return IoResult::Failed;
    }
}

IoResult TransferResult(DWORD Error) {
    const IoResult result = FromError(Error);
    return result == IoResult::NotSupported ? IoResult::Failed : result;
}

// COM1 to COM9 open by their bare names, COM10 and up only through the
// device namespace; a name that already has a path is passed unchanged.
std::string DevicePath(const std::string& Name) {
    if (Name.find('\\') != std::string::npos) return Name;
    return "\\\\.\\" + Name;
}

class Win32CommDevice final : public CommDevice {
  public:
    ~Win32CommDevice() override { Close(); }

    bool Open(const std::string& Name) override {
        Close();
        port_ = ::CreateFileA(DevicePath(Name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
        if (port_ == INVALID_HANDLE_VALUE) return false;
        // Signalled at first: no read is outstanding, Read() starts one.
        readEvent_ = ::CreateEventA(nullptr, TRUE, TRUE, nullptr);
        // The threads wait on it by its handle value, which owns it.
        if (readEvent_ != nullptr) readEventFd_.Reset(static_cast<int>(HandleToLong(readEvent_)));
        writeEvent_ = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
        lineEvent_ = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
        return readEvent_ != nullptr && writeEvent_ != nullptr && lineEvent_ != nullptr;
    }

    bool IsCharacterDevice() override { return ::GetFileType(port_) == FILE_TYPE_CHAR; }

    // Sizes the driver queues and keeps the port's settings for Close().
    bool PrepareTerminal() override {
        if (!::SetupComm(port_, 4096, 4096)) return false;
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!::GetCommState(port_, &dcb)) return false;
        originalDcb_ = dcb;
        COMMTIMEOUTS timeouts{};
        if (::GetCommTimeouts(port_, &timeouts)) originalTimeouts_ = timeouts;
        return true;
    }

    void Close() override {
        if (port_ != INVALID_HANDLE_VALUE) {
            // Ends a pending WaitCommEvent, then cancels whatever else is
            // outstanding and waits until the system is done with our buffers.
            if (lineWatch_) ::SetCommMask(port_, 0);
            ::CancelIoEx(port_, nullptr);
            DWORD ignored = 0;
            if (readPending_) ::GetOverlappedResult(port_, &readOv_, &ignored, TRUE);
            if (linePending_) ::GetOverlappedResult(port_, &lineOv_, &ignored, TRUE);
            if (originalDcb_) ::SetCommState(port_, &*originalDcb_);
            if (originalTimeouts_) ::SetCommTimeouts(port_, &*originalTimeouts_);
            ::CloseHandle(port_);
        }
        readEventFd_.Reset();
        readEvent_ = nullptr;
        for (HANDLE* event : {&writeEvent_, &lineEvent_}) {
            if (*event != nullptr) ::CloseHandle(*event);
            *event = nullptr;
        }
        port_ = INVALID_HANDLE_VALUE;
        readPending_ = linePending_ = lineWatch_ = false;
        readHave_ = readGiven_ = 0;
        counters_ = {};
        originalDcb_.reset();
        originalTimeouts_.reset();
    }

    [[nodiscard]] int Handle() const override { return readEventFd_.Get(); }

    void Purge(PurgeSide Side) override {
        DWORD flags = 0;
        if (Side != PurgeSide::Output) flags |= PURGE_RXABORT | PURGE_RXCLEAR;
        if (Side != PurgeSide::Input) flags |= PURGE_TXABORT | PURGE_TXCLEAR;
        ::PurgeComm(port_, flags);
    }

    bool ApplyLineSettings(const CommSettings& Settings) override {
        DCB current{};
        current.DCBlength = sizeof current;
        if (!::GetCommState(port_, &current)) return false;
        DCB wanted = LineDcb(current, Settings);
        return ::SetCommState(port_, &wanted) != 0;
    }

    bool ApplyTimeouts(const CommTimeouts& Timeouts) override {
        {
            const std::scoped_lock lock(timeoutsMutex_);
            timeouts_ = Timeouts;
        }
        COMMTIMEOUTS port{};
        if (!::GetCommTimeouts(port_, &port)) return false;
        port.ReadIntervalTimeout = kDeviceReadIntervalMs;
        port.ReadTotalTimeoutMultiplier = 0;
        port.ReadTotalTimeoutConstant = 0;
        port.WriteTotalTimeoutMultiplier = Timeouts.WriteTotalTimeoutMultiplier;
        port.WriteTotalTimeoutConstant = Timeouts.WriteTotalTimeoutConstant;
        return ::SetCommTimeouts(port_, &port) != 0;
    }

    [[nodiscard]] CommTimeouts Timeouts() const override {
        const std::scoped_lock lock(timeoutsMutex_);
        return timeouts_;
    }

    IoResult ReadLineCounters(LineCounters& Counters) override {
        if (!lineWatch_) {
            if (!::SetCommMask(port_, EV_ERR | EV_RLSD | EV_RING))
                return FromError(::GetLastError());
            lineWatch_ = true;
        }
        if (linePending_) {
            DWORD ignored = 0;
            if (::GetOverlappedResult(port_, &lineOv_, &ignored, FALSE)) {
                linePending_ = false;
                CountModemEvents(lineMask_);
            } else if (::GetLastError() == ERROR_OPERATION_ABORTED) {
                linePending_ = false;
            } else if (::GetLastError() != ERROR_IO_INCOMPLETE) {
                return FromError(::GetLastError());
            }
        }
        DWORD errors = 0;
        if (!::ClearCommError(port_, &errors, nullptr)) return FromError(::GetLastError());
        CountErrors(errors);
        if (!linePending_) {
            ::ResetEvent(lineEvent_);
            lineOv_ = OVERLAPPED{};
            lineOv_.hEvent = lineEvent_;
            lineMask_ = 0;
            if (::WaitCommEvent(port_, &lineMask_, &lineOv_)) {
                CountModemEvents(lineMask_);
            } else if (::GetLastError() == ERROR_IO_PENDING) {
                linePending_ = true;
            } else {
                return FromError(::GetLastError());
            }
        }
        Counters = counters_;
        return IoResult::Done;
    }

    IoResult Read(void* Buffer, std::size_t Size, std::size_t& Count) override {
        Count = 0;
        // At most: collect a read, start the next, collect it if it was immediate.
        for (int turn = 0; turn < 3; ++turn) {
            if (readGiven_ < readHave_) {
                Count = std::min(Size, readHave_ - readGiven_);
                std::copy_n(readBuffer_.data() + readGiven_, Count, static_cast<BYTE*>(Buffer));
                readGiven_ += Count;
                // All handed over: the next read starts now.
                if (readGiven_ == readHave_ && StartRead() != IoResult::WouldBlock) {
                    // Done at once, or failed: either shows on the next call.
                    ::SetEvent(readEvent_);
                }
                return IoResult::Done;
            }
            if (readPending_) {
                DWORD got = 0;
                readPending_ = false;
                if (!::GetOverlappedResult(port_, &readOv_, &got, FALSE)) {
                    const DWORD error = ::GetLastError();
                    if (error == ERROR_IO_INCOMPLETE) {
                        readPending_ = true;
                        return IoResult::WouldBlock;
                    }
                    if (error != ERROR_OPERATION_ABORTED) return TransferResult(error);
                    got = 0;  // purged: start again
                }
                readHave_ = got;
                readGiven_ = 0;
                if (got > 0) continue;
            }
            const IoResult started = StartRead();
            if (started != IoResult::Done) return started;
        }
        return IoResult::WouldBlock;
    }

    IoResult Write(const void* Buffer, std::size_t Size, std::size_t& Count) override {
        Count = 0;
        ::ResetEvent(writeEvent_);
        OVERLAPPED overlapped{};
        overlapped.hEvent = writeEvent_;
        // A write done at once reports its count here: wine's
        // GetOverlappedResult says 0 for it.
        DWORD put = 0;
        if (::WriteFile(port_, Buffer, static_cast<DWORD>(Size), &put, &overlapped)) {
            Count = put;
            return IoResult::Done;
        }
        if (::GetLastError() != ERROR_IO_PENDING) return TransferResult(::GetLastError());
        if (!::GetOverlappedResult(port_, &overlapped, &put, TRUE)) {
            // Aborted by the purge that stops the transmit side.
            if (::GetLastError() == ERROR_OPERATION_ABORTED) return IoResult::Closed;
            return TransferResult(::GetLastError());
        }
        Count = put;
        return IoResult::Done;
    }

  private:
    // Starts one overlapped read: Done when it completed at once (its bytes
    // handed over on the next turn), WouldBlock while it is outstanding.
    IoResult StartRead() {
        readHave_ = readGiven_ = 0;
        ::ResetEvent(readEvent_);
        readOv_ = OVERLAPPED{};
        readOv_.hEvent = readEvent_;
        DWORD got = 0;
        if (::ReadFile(port_, readBuffer_.data(), static_cast<DWORD>(readBuffer_.size()), &got,
                       &readOv_)) {
            readHave_ = got;  // done at once: its count is this one
            return IoResult::Done;
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_IO_PENDING) return TransferResult(error);
        readPending_ = true;
        return IoResult::WouldBlock;
    }

    void CountErrors(DWORD Errors) {
        if ((Errors & CE_FRAME) != 0) ++counters_.Frame;
        if ((Errors & CE_OVERRUN) != 0) ++counters_.Overrun;
        if ((Errors & CE_RXPARITY) != 0) ++counters_.Parity;
        if ((Errors & CE_BREAK) != 0) ++counters_.Break;
        if ((Errors & CE_RXOVER) != 0) ++counters_.BufferOverrun;
    }

    void CountModemEvents(DWORD Mask) {
        if ((Mask & EV_RLSD) != 0) ++counters_.CarrierChanges;
        if ((Mask & EV_RING) != 0) ++counters_.Rings;
    }

    HANDLE port_ = INVALID_HANDLE_VALUE;
    std::optional<DCB> originalDcb_;
    std::optional<COMMTIMEOUTS> originalTimeouts_;
    mutable std::mutex timeoutsMutex_;
    CommTimeouts timeouts_;

    // The receive thread's: one overlapped read and one line-event wait.
    HANDLE readEvent_ = nullptr;
    UniqueFd readEventFd_;
    OVERLAPPED readOv_{};
    bool readPending_ = false;
    std::array<BYTE, kReadSize> readBuffer_{};
    std::size_t readHave_ = 0;
    std::size_t readGiven_ = 0;
    HANDLE lineEvent_ = nullptr;
    OVERLAPPED lineOv_{};
    DWORD lineMask_ = 0;
    bool lineWatch_ = false;
    bool linePending_ = false;
    LineCounters counters_;

    // The transmit thread's.
    HANDLE writeEvent_ = nullptr;
};

}  // namespace

std::unique_ptr<CommDevice> NewWin32CommDevice() {
    return std::make_unique<Win32CommDevice>();
}

std::unique_ptr<CommDevice> CommSystem::NewDevice() {
    return NewWin32CommDevice();
}

int CommSystem::NewEvent() {
    return NewEventFd();
}

std::thread CommSystem::NewThread(std::function<void()> Body) {
    return std::thread(std::move(Body));
}

}  // namespace kx
