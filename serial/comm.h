// TComm: the station's serial link to a router's console.
//
// Principles of operation
// -----------------------
// TComm keeps a port's name and line settings as properties. OpenPort opens
// the port exclusively (flock and TIOCEXCL: a second open, by this or another
// process, fails), records the port's settings so that ClosePort can restore
// them, applies the timeouts and the line settings, and starts two threads:
//
//   TReadThread   polls the port and a stop signal; reads come in chunks of
//                 1 to 2048 bytes that end after ReadIntervalTimeout ms of
//                 silence after a byte (see read_timer.h); line errors and
//                 carrier/ring changes come from the driver's counters
//                 (TIOCGICOUNT), on devices that keep them.
//   TWriteThread  writes the requests that SendData queues, each whole and in
//                 order, continuing partial writes.
//
// The threads never touch the component. They post TNotice records to the
// TNoticeTarget given to the constructor; the user-interface thread hands each
// one, in posting order, to HandleNotice, which raises the matching event:
//
//   Kind                 carries                         event
//   ReceiveDataNotice    Count, Block: Count bytes + 0   OnReceiveData
//   ReceiveErrorNotice   Flags: CE_ line-error flags     OnReceiveError
//   RequestHangupNotice  nothing                         OnRequestHangup
//   ModemStateNotice     Flags: 8 carrier, 4 ring        OnModemStateChange
//   SendDataEmptyNotice  nothing                         OnSendDataEmpty
//
// SendData queues a WriteRequest (write_thread.h) for the transmit thread: a
// queue of its own, which carries nothing else.
//
// The stop signal is an eventfd that every wait of both threads includes, so
// ClosePort wakes them at once, then joins them.
//
// On Windows the same threads run over the Win32 device
// (comm_device_win32.cpp): the port is opened with CreateFileA for
// overlapped I/O, set up with SetupComm, DCB and COMMTIMEOUTS, and purged
// with PurgeComm; reads and writes are overlapped; line events come from
// WaitCommEvent (EV_ERR, EV_RLSD, EV_RING) and ClearCommError; the stop
// signal and the doorbell are manual-reset events, waited on with
// WaitForMultipleObjects (event_fd_win32.cpp). A port without line events (a
// pseudo-terminal under wine answers error 50) reports none, as a Linux pty
// does. Buffers crossing threads are
// owned (std::unique_ptr) and move with the notice or the request. No lock is
// held while a thread waits on the device.
//
// Properties and their Linux meaning
// ----------------------------------
// Line settings (applied together: termios plus modem-control ioctls):
//   BaudRate                B-code speed; other rates as a custom rate (BOTHER)
//   ByteSize                CS5..CS8
//   Parity                  None: -PARENB; Odd: PARENB|PARODD; Even: PARENB;
//                           Mark: PARENB|CMSPAR|PARODD; Space: PARENB|CMSPAR
//   StopBits                _1: -CSTOPB; _1_5 and _2: CSTOPB (a UART sends 1.5
//                           stop bits for CSTOPB with 5 data bits, 2 otherwise)
//   ParityCheck             parity errors are counted and reported by the
//                           driver whatever this says; see ReplaceWhenParityError
//   ReplaceWhenParityError  with ParityCheck: INPCK, the byte is replaced by a
//                           zero byte; without: the byte is delivered as received
//   ReplacedChar            no equivalent: the replacement is always 0
//   Outx_CtsFlow            CRTSCTS (which also drives RTS for input)
//   RtsControl              Enable/Disable: TIOCMBIS/TIOCMBIC RTS; Handshake:
//                           CRTSCTS; TransmissionAvailable: the driver's RS-485
//                           mode with RTS on send, where it has one
//   DtrControl              Enable: TIOCMBIS DTR; Disable: TIOCMBIC DTR;
//                           Handshake: no equivalent, DTR held on
//   Outx_XonXoffFlow        IXON
//   Inx_XonXoffFlow         IXOFF
//   XonChar, XoffChar       VSTART, VSTOP
//   Outx_DsrFlow, DsrSensitivity, TxContinueOnXoff, XonLimit, XoffLimit,
//   IgnoreNullChar          no equivalent: kept, no effect (Linux transmits on
//                           after sending XOFF, as TxContinueOnXoff = true)
//   always                  raw mode (no echo, no line editing, no output or
//                           CR/LF processing), CREAD, CLOCAL, VMIN 1, VTIME 0
// Timeouts (applied together; kept by the device, honoured by the threads):
//   ReadIntervalTimeout, ReadTotalTimeoutMultiplier, ReadTotalTimeoutConstant
//                           as on Windows, timed by the receive thread's poll
//                           (read_timer.h); a read that ends with no bytes just
//                           starts the next one
//   WriteTotalTimeoutMultiplier, WriteTotalTimeoutConstant
//                           no effect: a request is always written whole
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "common/unique_fd.h"
#include "serial/comm_device.h"

namespace kx {

class TObject {
  public:
    virtual ~TObject() = default;
};

using TReceiveDataEvent =
    std::function<void(TObject* Sender, const void* Buffer, std::uint16_t BufferLength)>;
using TReceiveErrorEvent = std::function<void(TObject* Sender, std::uint32_t EventMask)>;
using TModemStateChangeEvent = std::function<void(TObject* Sender, std::uint32_t ModemEvent)>;
using TSendDataEmptyEvent = std::function<void(TObject* Sender)>;
using TNotifyEvent = std::function<void(TObject* Sender)>;

inline constexpr std::uint32_t ModemRlsdChanged = 8, ModemRingDetected = 4;

// Line-error flags carried by OnReceiveError (the Windows CE_ values).
inline constexpr std::uint32_t CE_RXOVER = 0x0001;    // input buffer overflow
inline constexpr std::uint32_t CE_OVERRUN = 0x0002;   // character overrun
inline constexpr std::uint32_t CE_RXPARITY = 0x0004;  // parity error
inline constexpr std::uint32_t CE_FRAME = 0x0008;     // framing error
inline constexpr std::uint32_t CE_BREAK = 0x0010;     // break condition

// What a link thread tells the user-interface thread. The values are the
// numbers of the same notices on Windows (WM_USER + 1 to 5).
enum class TNoticeKind : std::uint32_t {
    ReceiveDataNotice = 1025,
    ReceiveErrorNotice = 1026,
    RequestHangupNotice = 1027,
    ModemStateNotice = 1028,
    SendDataEmptyNotice = 1029,
};

// The component's failure: what() is its fixed message; code() is what the
// system said, when the failure came from a system call, for a log or a
// closer look.
class ECommsError : public std::runtime_error {
  public:
    explicit ECommsError(const char* message, std::error_code code = {})
        : std::runtime_error(message), code_(code) {}
    [[nodiscard]] const std::error_code& code() const noexcept { return code_; }

  private:
    std::error_code code_;
};

// A notice from a link thread to the user-interface thread; what it carries
// besides its kind depends on the kind (see the table above).
struct TNotice {
    TNoticeKind Kind = TNoticeKind::RequestHangupNotice;
    // ReceiveErrorNotice: the CE_ flags; ModemStateNotice: the modem event code.
    std::uint32_t Flags = 0;
    // ReceiveDataNotice: the bytes received, Count of them followed by one
    // zero byte; the block moves with the notice.
    std::size_t Count = 0;
    std::unique_ptr<std::uint8_t[]> Block = nullptr;
};

// Where the link threads post notices. Must keep posting order, never block;
// false when the post failed.
class TNoticeTarget {
  public:
    virtual ~TNoticeTarget() = default;
    virtual bool PostNotice(TNotice notice) noexcept = 0;
};

class TReadThread;
class TWriteThread;

class TComm : public TObject {
  public:
    explicit TComm(TNoticeTarget& notice_window);
    // The same with the system calls of opening replaced (tests).
    TComm(TNoticeTarget& notice_window, std::shared_ptr<kx::CommSystem> system);
    // Closes the port if the owner left it open.
    ~TComm() override;
    TComm(const TComm&) = delete;
    TComm& operator=(const TComm&) = delete;

    // Opens CommName and starts both threads; throws ECommsError.
    void OpenPort();
    // Stops both threads and closes the port; does nothing when closed.
    void ClosePort();
    // Queues a copy of the bytes; false when closed, Length is 0 or the
    // transmit thread no longer accepts requests.
    bool SendData(const void* Data, std::uint16_t Length);
    // Raises the event for one notice; the received copy is released afterwards.
    void HandleNotice(TNotice& notice);
    [[nodiscard]] bool Connected() const;

    [[nodiscard]] const std::string& CommName() const { return comm_name_; }
    void SetCommName(std::string value) { comm_name_ = std::move(value); }
    [[nodiscard]] std::uint32_t BaudRate() const { return settings_.BaudRate; }
    void SetBaudRate(std::uint32_t value) { SetLineSetting(settings_.BaudRate, value); }
    [[nodiscard]] bool ParityCheck() const { return settings_.ParityCheck; }
    void SetParityCheck(bool value) { SetLineSetting(settings_.ParityCheck, value); }
    [[nodiscard]] bool Outx_CtsFlow() const { return settings_.Outx_CtsFlow; }
    void SetOutx_CtsFlow(bool value) { SetLineSetting(settings_.Outx_CtsFlow, value); }
    [[nodiscard]] bool Outx_DsrFlow() const { return settings_.Outx_DsrFlow; }
    void SetOutx_DsrFlow(bool value) { SetLineSetting(settings_.Outx_DsrFlow, value); }
    [[nodiscard]] TDtrControl DtrControl() const { return settings_.DtrControl; }
    void SetDtrControl(TDtrControl value) { SetLineSetting(settings_.DtrControl, value); }
    [[nodiscard]] bool DsrSensitivity() const { return settings_.DsrSensitivity; }
    void SetDsrSensitivity(bool value) { SetLineSetting(settings_.DsrSensitivity, value); }
    [[nodiscard]] bool TxContinueOnXoff() const { return settings_.TxContinueOnXoff; }
    void SetTxContinueOnXoff(bool value) { SetLineSetting(settings_.TxContinueOnXoff, value); }
    [[nodiscard]] bool Outx_XonXoffFlow() const { return settings_.Outx_XonXoffFlow; }
    void SetOutx_XonXoffFlow(bool value) { SetLineSetting(settings_.Outx_XonXoffFlow, value); }
    [[nodiscard]] bool Inx_XonXoffFlow() const { return settings_.Inx_XonXoffFlow; }
    void SetInx_XonXoffFlow(bool value) { SetLineSetting(settings_.Inx_XonXoffFlow, value); }
    [[nodiscard]] bool ReplaceWhenParityError() const { return settings_.ReplaceWhenParityError; }
    void SetReplaceWhenParityError(bool value) {
        SetLineSetting(settings_.ReplaceWhenParityError, value);
    }
    [[nodiscard]] bool IgnoreNullChar() const { return settings_.IgnoreNullChar; }
    void SetIgnoreNullChar(bool value) { SetLineSetting(settings_.IgnoreNullChar, value); }
    [[nodiscard]] TRtsControl RtsControl() const { return settings_.RtsControl; }
    void SetRtsControl(TRtsControl value) { SetLineSetting(settings_.RtsControl, value); }
    [[nodiscard]] std::uint16_t XonLimit() const { return settings_.XonLimit; }
    void SetXonLimit(std::uint16_t value) { SetLineSetting(settings_.XonLimit, value); }
    [[nodiscard]] std::uint16_t XoffLimit() const { return settings_.XoffLimit; }
    void SetXoffLimit(std::uint16_t value) { SetLineSetting(settings_.XoffLimit, value); }
    [[nodiscard]] TByteSize ByteSize() const { return settings_.ByteSize; }
    void SetByteSize(TByteSize value) { SetLineSetting(settings_.ByteSize, value); }
    // Direct store: applied with the next line settings.
    [[nodiscard]] TParity Parity() const { return settings_.Parity; }
    void SetParity(TParity value) { settings_.Parity = value; }
    [[nodiscard]] TStopBits StopBits() const { return settings_.StopBits; }
    void SetStopBits(TStopBits value) { SetLineSetting(settings_.StopBits, value); }
    [[nodiscard]] char XonChar() const { return settings_.XonChar; }
    void SetXonChar(char value) { SetLineSetting(settings_.XonChar, value); }
    [[nodiscard]] char XoffChar() const { return settings_.XoffChar; }
    void SetXoffChar(char value) { SetLineSetting(settings_.XoffChar, value); }
    [[nodiscard]] char ReplacedChar() const { return settings_.ReplacedChar; }
    void SetReplacedChar(char value) { SetLineSetting(settings_.ReplacedChar, value); }
    [[nodiscard]] std::uint32_t ReadIntervalTimeout() const {
        return timeouts_.ReadIntervalTimeout;
    }
    void SetReadIntervalTimeout(std::uint32_t value) {
        SetTimeout(timeouts_.ReadIntervalTimeout, value);
    }
    [[nodiscard]] std::uint32_t ReadTotalTimeoutMultiplier() const {
        return timeouts_.ReadTotalTimeoutMultiplier;
    }
    void SetReadTotalTimeoutMultiplier(std::uint32_t value) {
        SetTimeout(timeouts_.ReadTotalTimeoutMultiplier, value);
    }
    [[nodiscard]] std::uint32_t ReadTotalTimeoutConstant() const {
        return timeouts_.ReadTotalTimeoutConstant;
    }
    void SetReadTotalTimeoutConstant(std::uint32_t value) {
        SetTimeout(timeouts_.ReadTotalTimeoutConstant, value);
    }
    [[nodiscard]] std::uint32_t WriteTotalTimeoutMultiplier() const {
        return timeouts_.WriteTotalTimeoutMultiplier;
    }
    void SetWriteTotalTimeoutMultiplier(std::uint32_t value) {
        SetTimeout(timeouts_.WriteTotalTimeoutMultiplier, value);
    }
    [[nodiscard]] std::uint32_t WriteTotalTimeoutConstant() const {
        return timeouts_.WriteTotalTimeoutConstant;
    }
    void SetWriteTotalTimeoutConstant(std::uint32_t value) {
        SetTimeout(timeouts_.WriteTotalTimeoutConstant, value);
    }

    // Direct-store events.
    TReceiveDataEvent OnReceiveData;
    TNotifyEvent OnRequestHangup;
    TReceiveErrorEvent OnReceiveError;
    TModemStateChangeEvent OnModemStateChange;
    TSendDataEmptyEvent OnSendDataEmpty;

  private:
    // The change rule: a new value is stored and, while open, its whole group applied.
    template <typename T>
    void SetLineSetting(T& field, T value) {
        if (field == value) return;
        field = value;
        if (Connected()) ApplyLineSettings();
    }
    void SetTimeout(std::uint32_t& field, std::uint32_t value) {
        if (field == value) return;
        field = value;
        if (Connected()) ApplyTimeouts();
    }
    void ApplyLineSettings();
    void ApplyTimeouts();
    void StopReceiveThread();
    void StopTransmitThread();
    void ReleasePort();

    std::unique_ptr<TReadThread> ReceiveThread;
    std::unique_ptr<TWriteThread> TransmitThread;
    std::unique_ptr<kx::CommDevice> PortHandle;
    kx::UniqueFd StopEvent;
    TNoticeTarget& NoticeWindow;
    std::shared_ptr<kx::CommSystem> system_;

    std::string comm_name_ = "COM2";
    kx::CommSettings settings_;
    kx::CommTimeouts timeouts_;
};

// Fills Target with the serial ports present, sorted without regard to case in
// the user's locale: every tty of /sys/class/tty with a real device behind it,
// as /dev/NAME, and every link to a tty in the station's port directory, by
// the link's path. Target is left as it was when the listing fails. A port
// directory that is refused (open to other users, owned by another user...)
// adds no ports; ports_dir_problem, when given, then says why, and is emptied
// otherwise.
void ListSerialPorts(std::vector<std::string>& Target, std::string* ports_dir_problem = nullptr);
// The same with the sysfs root (normally "/sys") and the port directory given.
void ListSerialPorts(std::vector<std::string>& Target, const std::string& sysfs_root,
                     const std::string& ports_dir);
// Sorts names as ListSerialPorts does.
void SortPortNames(std::vector<std::string>& names);

}  // namespace kx
