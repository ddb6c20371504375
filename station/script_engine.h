// The script engine: each chunk of console text is logged, then, in this
// order, (1) starts the run of a newly accepted unit, (2) gives the verdict
// once every reply was sent and the boot banner shows, (3) answers the prompt
// of row StepIndex and moves on one row. Only received text drives it.
//
// The waits of 8000 ms before the replies of rows 4 and 12 do not block: the
// engine asks its host for a single-shot delay, holds every chunk that
// arrives meanwhile (neither logged nor matched), and when the delay ends
// sends the reply, steps on (unless an operator action moved StepIndex or set
// StartPending meanwhile) and then handles the held chunks in arrival order as
// if they had just arrived. Closing the port ends a pending wait: the reply
// and the held chunks belonged to a connection that no longer exists, so
// nothing is sent and the chunks are dropped.
//
// Row 6 types the unit's WAN address and serial number into the boot loader's
// command line. A WAN field holding anything but hexadecimal digits and colons
// (IsSafeWanField), or a serial number holding a blank, a control or 8-bit
// byte, or command syntax (IsSafeCommandField), is never sent: the engine
// stays at row 6, logs kUnsafeFieldsLogLine and shows "ERROR" in red.
//
// Chunks that arrive while the script is not built (after the window closed)
// are dropped whole: neither logged nor matched.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "station/console_script.h"
#include "station/station_host.h"
#include "station/station_state.h"

namespace kx {

// The wait before the replies of rows 4 and 12; a bench run or a test may
// give the engine a shorter one.
inline constexpr int kReplyDelayMs = 8000;

inline constexpr std::string_view kUnsafeFieldsLogLine =
    "\r\nsetmac not sent: the WAN field holds more than hexadecimal digits and colons, or "
    "the serial number field a blank, a control character or command syntax\r\n";

class ScriptEngine {
  public:
    ScriptEngine(StationState& state, ConsoleScript& script, StationHost& host,
                 int reply_delay_ms = kReplyDelayMs);

    int ReplyDelayMs() const { return reply_delay_ms_; }

    // The received-data path: copy, convert every CR to CR LF, append to the
    // log, run the engine. Chunks that arrive while a reply delay is pending
    // are held instead. Does nothing once the script has been released (or
    // before it is built). Every byte value is kept, NUL included.
    void Comm1ReceiveData(const void* Buffer, std::uint16_t BufferLength);

    // Called by the host when the delay asked for by StartReplyDelay ends.
    void ReplyDelayElapsed();

    // The port was closed: cancel a pending delay and drop the held chunks.
    // The state and the script are left as they are.
    void PortClosed();

    // The window closes: cancel a pending delay, drop held chunks, release the
    // script; later chunks are dropped.
    void ReleaseScript();

    bool ReplyDelayPending() const { return delay_row_ >= 0; }

  private:
    void HandleChunk(std::string_view bytes);
    void ScriptEngineRun();
    void SendReply(int row);
    void Send(std::string_view bytes);

    StationState& state_;
    ConsoleScript& script_;
    StationHost& host_;
    int reply_delay_ms_;
    int delay_row_ = -1;  // the row whose delayed reply is pending, or -1
    std::deque<std::string> held_;
};

}  // namespace kx
