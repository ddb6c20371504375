// The thin device interface under TComm and its two threads.
//
// Everything the serial link asks of the operating system about one port goes
// through CommDevice: opening it exclusively, applying line settings and
// timeouts, purging, reading, writing and reading the line counters. The
// Linux implementation (comm_device_linux.cpp) and the Windows one
// (comm_device_win32.cpp) are the only files that make these system calls;
// tests put a fake device behind the same interface to produce what a pseudo-terminal cannot (line
// errors, carrier and ring changes, partial writes, write failures, refused settings).
//
// Threads: the user-interface thread opens, configures, purges and closes the
// device; while it is open the receive thread calls Read, ReadLineCounters and
// Timeouts, and the transmit thread calls Write, concurrently. Close is called
// only after both threads have ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace kx {

// The component's enumerations of its line settings, with its names.
enum class TParity { None, Odd, Even, Mark, Space };
enum class TStopBits { _1, _1_5, _2 };
enum class TByteSize { _5, _6, _7, _8 };
enum class TDtrControl { DtrEnable, DtrDisable, DtrHandshake };
enum class TRtsControl { RtsEnable, RtsDisable, RtsHandshake, RtsTransmissionAvailable };

// The line-settings group of TComm's properties, applied to a port in one call.
struct CommSettings {
    std::uint32_t BaudRate = 9600;
    bool ParityCheck = false;
    bool Outx_CtsFlow = false;
    bool Outx_DsrFlow = false;
    TDtrControl DtrControl = TDtrControl::DtrEnable;
    bool DsrSensitivity = false;
    bool TxContinueOnXoff = true;
    bool Outx_XonXoffFlow = true;
    bool Inx_XonXoffFlow = true;
    bool ReplaceWhenParityError = false;
    bool IgnoreNullChar = false;
    TRtsControl RtsControl = TRtsControl::RtsEnable;
    std::uint16_t XonLimit = 500;
    std::uint16_t XoffLimit = 500;
    TByteSize ByteSize = TByteSize::_8;
    TParity Parity = TParity::None;
    TStopBits StopBits = TStopBits::_1;
    char XonChar = 17;
    char XoffChar = 19;
    char ReplacedChar = 0;
};

// The timeouts group, in milliseconds, with the meanings of the Windows
// COMMTIMEOUTS record (see read_timer.h for how reads honour them).
struct CommTimeouts {
    std::uint32_t ReadIntervalTimeout = 100;
    std::uint32_t ReadTotalTimeoutMultiplier = 0;
    std::uint32_t ReadTotalTimeoutConstant = 0;
    std::uint32_t WriteTotalTimeoutMultiplier = 0;
    std::uint32_t WriteTotalTimeoutConstant = 0;
    friend bool operator==(const CommTimeouts&, const CommTimeouts&) = default;
};

// The timeouts a device was last given, kept for the receive thread while
// the user-interface thread may give new ones.
class SharedTimeouts {
  public:
    void Set(const CommTimeouts& timeouts) {
        const std::scoped_lock lock(mutex_);
        timeouts_ = timeouts;
    }
    [[nodiscard]] CommTimeouts Get() const {
        const std::scoped_lock lock(mutex_);
        return timeouts_;
    }

  private:
    mutable std::mutex mutex_;
    CommTimeouts timeouts_;
};

// Running totals of line events kept by the driver (TIOCGICOUNT).
struct LineCounters {
    std::uint32_t frame = 0;
    std::uint32_t overrun = 0;
    std::uint32_t parity = 0;
    std::uint32_t breaks = 0;
    std::uint32_t buffer_overrun = 0;
    std::uint32_t carrier_changes = 0;
    std::uint32_t rings = 0;
};

// Outcome of one device call.
enum class IoResult {
    kDone,          // the call did its work (possibly with fewer bytes than asked)
    kWouldBlock,    // nothing could be done now; poll Handle() and try again
    kNotSupported,  // the device has no such feature (line counters on a pty)
    kClosed,        // the handle is no longer valid: the port was closed under the caller
    kFailed,        // anything else: device gone, I/O error, end of file
};

enum class PurgeSide { kInput, kOutput, kBoth };

class CommDevice {
  public:
    virtual ~CommDevice() = default;

    // Opening, in the component's order; a failed step says what the system
    // said (errno, or the Win32 error code) and leaves the device for
    // Close() to release.
    // Opens the named device for reading and writing, exclusively: fails when
    // it is missing or already open here or in another process.
    virtual std::error_code Open(const std::string& name) = 0;
    // True when what was opened is a character device.
    virtual bool IsCharacterDevice() = 0;
    // Readies the device as a serial port: fails when it is not a terminal.
    // Records the port's settings so that Close() can restore them.
    virtual std::error_code PrepareTerminal() = 0;
    // Restores the recorded settings, releases the port and closes it.
    // Harmless when nothing is open.
    virtual void Close() = 0;

    // The descriptor the threads poll, -1 when closed (on Windows an event
    // that is signalled while Read has something to do).
    [[nodiscard]] virtual int Handle() const = 0;

    // Discards bytes not yet read and/or not yet sent.
    virtual void Purge(PurgeSide side) = 0;
    // Apply a whole group; false when the device refused it (the port keeps
    // whatever it accepted).
    virtual bool ApplyLineSettings(const CommSettings& settings) = 0;
    virtual bool ApplyTimeouts(const CommTimeouts& timeouts) = 0;
    // The timeouts last applied; safe to call from the receive thread.
    [[nodiscard]] virtual CommTimeouts Timeouts() const = 0;

    virtual IoResult ReadLineCounters(LineCounters& counters) = 0;
    // Non-blocking read and write; count receives the bytes moved.
    virtual IoResult Read(void* Buffer, std::size_t size, std::size_t& count) = 0;
    virtual IoResult Write(const void* Buffer, std::size_t size, std::size_t& count) = 0;
};

// The Linux device: a tty opened by path.
std::unique_ptr<CommDevice> NewLinuxCommDevice();
// The Windows device: a COM port opened by name for overlapped I/O.
std::unique_ptr<CommDevice> NewWin32CommDevice();

// What TComm asks of the system while opening a port. The defaults are the
// real thing; tests override single operations to make them fail.
class CommSystem {
  public:
    virtual ~CommSystem() = default;
    virtual std::unique_ptr<CommDevice> NewDevice();
    // A new event descriptor (eventfd, non-blocking), or -1.
    virtual int NewEvent();
    // Starts a thread running body; throws std::system_error on failure.
    virtual std::thread NewThread(std::function<void()> body);
};

}  // namespace kx
