// TWindowHost: the script engine's view of the main window. Each operation is
// bound to its control (Memo_FEEDBACK, Memo_ERROR, Label_info, StatusBar1,
// Timer1, Edit_WAN, Edit_sn, ComboBox_TYPE), SendData to Comm1 and the reply
// delay to the window's single-shot ReplyDelayTimer. What the engine reports
// (the verdict, the identity a unit was programmed with) goes to the status
// word and to the records.
//
// The reply delay is never cut short: its end is a deadline on the monotonic
// clock, and a timer that fires before it (Qt timers may fire a little early)
// is started again for the rest.
#pragma once

#include <chrono>

#include "console_log.h"
#include "station_host.h"

namespace kx {

class TForm_zelkor;

class TWindowHost : public StationHost {
  public:
    explicit TWindowHost(TForm_zelkor& form) : form_(form) {}

    void AppendLog(std::string_view bytes) override;
    void ReplaceLog(std::string_view bytes) override;
    bool ErrorListHasText() const override;
    void SetStatusWord(std::string_view word, Rgb colour) override;
    void GiveVerdict(UnitVerdict verdict) override;
    void SetStatusPanel(int panel, std::string_view text) override;
    void SetRunClockEnabled(bool enabled) override;
    std::string EntryText(EntryField field) const override;
    void ReadyEntryFields() override;
    void UnitProgrammed(std::string_view wan, std::string_view sn) override;
    bool SendData(std::string_view bytes) override;
    void StartReplyDelay(int milliseconds) override;
    void CancelReplyDelay() override;

    // For each firing of ReplyDelayTimer: true once the delay's deadline has
    // passed; before that the timer is started again for the time left.
    bool ReplyDelayOver();

  private:
    TForm_zelkor& form_;
    LogTail log_tail_;
    std::chrono::steady_clock::time_point reply_due_;
};

}  // namespace kx
