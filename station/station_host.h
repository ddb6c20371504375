// What the script engine needs of the unit session it is part of.
//
// The engine is plain C++: it never sees a widget or a port. UnitSession
// implements this interface: the log, the status word and panels, the run
// clock and the verdict become events for the session's listeners (the
// window shows them, the records write them), the entry texts and the error
// list are the session's own, and SendData and the reply delay go to the
// session's driver. Every call happens in the user-interface thread.
//
// Texts that come from or go to the router are byte strings: every byte value
// 0 to 255 is kept, NUL included. Texts for the operator (panel texts, the
// verdict word) are ASCII.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kx {

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kPureRed{255, 0, 0};
inline constexpr Rgb kPureGreen{0, 255, 0};

enum class EntryField { kWan, kSn };

// The station's verdict on a unit, and how the status word shows it.
enum class UnitVerdict { kPass, kFail };

constexpr std::string_view VerdictWord(UnitVerdict verdict) {
    return verdict == UnitVerdict::kPass ? "PASS" : "FAIL";
}
constexpr Rgb VerdictColour(UnitVerdict verdict) {
    return verdict == UnitVerdict::kPass ? kPureGreen : kPureRed;
}

class StationHost {
  public:
    virtual ~StationHost() = default;

    // The console log.
    virtual void AppendLog(std::string_view bytes) = 0;
    virtual void ReplaceLog(std::string_view bytes) = 0;

    // True when the error list holds any text at all.
    virtual bool ErrorListHasText() const = 0;

    // The status word and its colour.
    virtual void SetStatusWord(std::string_view word, Rgb colour) = 0;

    // The unit's verdict: the status word shows VerdictWord in VerdictColour,
    // and the record of the unit ends with it.
    virtual void GiveVerdict(UnitVerdict verdict) = 0;

    // The status panels 0, 1 and 2.
    virtual void SetStatusPanel(int panel, std::string_view text) = 0;

    // The run clock's one-second timer.
    virtual void SetRunClockEnabled(bool enabled) = 0;

    // The WAN and serial-number texts as entered.
    virtual std::string EntryText(EntryField field) const = 0;

    // Readies the entry fields for the next unit: the model list and both
    // fields enabled, the fields emptied (the accepted identity with them),
    // the input focus in the WAN field.
    virtual void ReadyEntryFields() = 0;

    // The programming command is going out with these WAN and serial-number
    // texts: what the unit is programmed with, accepted identity or not.
    virtual void UnitProgrammed(std::string_view wan, std::string_view sn) = 0;

    // Queues a copy of the bytes for the port; false when refused.
    virtual bool SendData(std::string_view bytes) = 0;

    // A single-shot delay of the milliseconds the engine asks for, that does
    // not block the user-interface thread and never ends early. When it ends the host calls
    // ScriptEngine::ReplyDelayElapsed() once. At most one delay is pending at
    // a time; CancelReplyDelay() drops a pending one so that
    // ReplyDelayElapsed() is never called for it.
    virtual void StartReplyDelay(int milliseconds) = 0;
    virtual void CancelReplyDelay() = 0;
};

}  // namespace kx
