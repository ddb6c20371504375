// What the script engine needs of the window and the serial link.
//
// The engine is plain C++: it never sees a widget or a port. The window
// implements this interface by binding each operation to its control
// (Memo_FEEDBACK, Memo_ERROR, Label_info, StatusBar1, Timer1, Edit_WAN,
// Edit_sn, ComboBox_TYPE) and SendData to Comm1; tests implement it with a
// recorder. Every call happens in the user-interface thread.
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

    // Memo_FEEDBACK, the console log.
    virtual void AppendLog(std::string_view bytes) = 0;
    virtual void ReplaceLog(std::string_view bytes) = 0;

    // Memo_ERROR: true when the error list holds any text at all.
    virtual bool ErrorListHasText() const = 0;

    // Label_info: the status word and its font colour.
    virtual void SetStatusWord(std::string_view word, Rgb colour) = 0;

    // The unit's verdict: the status word shows VerdictWord in VerdictColour,
    // and the record of the unit ends with it.
    virtual void GiveVerdict(UnitVerdict verdict) = 0;

    // StatusBar1 panels 0, 1 and 2.
    virtual void SetStatusPanel(int panel, std::string_view text) = 0;

    // Timer1, the run clock's one-second timer.
    virtual void SetRunClockEnabled(bool enabled) = 0;

    // Edit_WAN and Edit_sn.
    virtual std::string EntryText(EntryField field) const = 0;

    // Readies the entry fields for the next unit: Edit_WAN and Edit_sn
    // enabled and emptied (emptying a field runs its change handler),
    // ComboBox_TYPE enabled, the input focus in Edit_WAN.
    virtual void ReadyEntryFields() = 0;

    // The programming command is going out with these WAN and serial-number
    // texts: what the unit is programmed with, accepted identity or not.
    virtual void UnitProgrammed(std::string_view wan, std::string_view sn) = 0;

    // Comm1.SendData: queues a copy of the bytes; false when refused.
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
