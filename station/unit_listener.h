// What a unit session tells the world, and the little it asks of it.
//
// UnitListener hears every decision of the session, in the order it makes
// them: the window shows them, the records write them. Every method does
// nothing unless overridden, so a listener takes only what it needs. Several
// listeners hear each event in the order they were added.
//
// UnitDriver does what needs one answer: the bytes to the port and the
// single-shot wait before a delayed reply. The window drives Comm1 and its
// timer; a test records the calls.
//
// Texts from or to the router are byte strings (every byte value kept); the
// entry fields' texts and the error list are UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "station/station_host.h"

namespace kx {

// The controls of the entry area whose state the session decides.
enum class EntryControl { kModel, kWan, kSn };

// What ended a unit other than its verdict.
enum class UnitEnd { kReset, kPortClosed, kWindowClosed };

// The facts of a unit that its record names.
struct UnitFacts {
    std::string port;
    std::string model;
    std::string wan_mac;
    std::string serial_number;
};

class UnitListener {
  public:
    virtual ~UnitListener() = default;

    // The console log (Memo_FEEDBACK).
    virtual void LogAppended(std::string_view /*bytes*/) {}
    virtual void LogReplaced(std::string_view /*bytes*/) {}
    virtual void LogCleared() {}
    // The error list's whole text (Memo_ERROR); empty when cleared.
    virtual void ErrorsChanged(std::string_view /*text*/) {}
    // The status word (Label_info) and its colour.
    virtual void StatusWordShown(std::string_view /*word*/, Rgb /*colour*/) {}
    // The entry area: a control enabled or disabled, a field's text set by
    // the session, the input focus moved, a field's text selected.
    virtual void EntryEnabled(EntryControl /*control*/, bool /*enabled*/) {}
    virtual void EntryTextSet(EntryField /*field*/, std::string_view /*text*/) {}
    virtual void EntryFocused(EntryField /*field*/) {}
    virtual void EntrySelectedAll(EntryField /*field*/) {}
    // The status bar's panels (clock, passes, fails) and the run clock.
    virtual void StatusPanelShown(int /*panel*/, std::string_view /*text*/) {}
    virtual void RunClockRunning(bool /*running*/) {}

    // The port opened (before the session readies the next unit).
    virtual void PortOpened() {}
    // A scan was accepted: the unit's identity, model and port.
    virtual void UnitAccepted(const UnitFacts& /*facts*/) {}
    // The accepted identity was dropped before the unit's run (the fields
    // were emptied without a verdict or an end).
    virtual void AcceptanceWithdrawn() {}
    // Bytes from the port, as received, before the session handles them.
    virtual void BytesReceived(std::string_view /*bytes*/) {}
    // The programming command goes out with these texts; accepted says
    // whether they are an accepted identity.
    virtual void UnitProgrammed(std::string_view /*wan*/, std::string_view /*sn*/,
                                bool /*accepted*/) {}
    // The verdict, with the unit's facts (the identity it was programmed
    // with) and the error list's text without its last line ends.
    virtual void VerdictGiven(UnitVerdict /*verdict*/, const UnitFacts& /*facts*/,
                              std::string_view /*errors*/) {}
    // A unit ended without a verdict; errors as for the verdict, before the
    // error list is emptied.
    virtual void UnitEnded(UnitEnd /*cause*/, std::string_view /*errors*/) {}
};

class UnitDriver {
  public:
    virtual ~UnitDriver() = default;
    // Comm1.SendData: queues a copy of the bytes; false when refused.
    virtual bool SendData(std::string_view bytes) = 0;
    // A single-shot delay that never ends early; at its end the driver calls
    // UnitSession::ReplyDelayElapsed() once. CancelReplyDelay drops it.
    virtual void StartReplyDelay(int milliseconds) = 0;
    virtual void CancelReplyDelay() = 0;
};

}  // namespace kx
