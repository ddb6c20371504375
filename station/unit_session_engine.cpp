// What the script engine asks of its unit session: the log, the status word
// and panels, the run clock, the entry fields, the verdict, the port and the
// reply wait. Each becomes an event for the listeners or a call of the driver.
#include <utility>

#include "station/unit_session.h"

namespace kx {

void UnitSession::AppendLog(std::string_view bytes) {
    Tell([&](UnitListener& l) { l.LogAppended(bytes); });
}

void UnitSession::ReplaceLog(std::string_view bytes) {
    Tell([&](UnitListener& l) { l.LogReplaced(bytes); });
}

bool UnitSession::ErrorListHasText() const {
    return !errors_.empty();
}

void UnitSession::SetStatusWord(std::string_view word, Rgb colour) {
    Tell([&](UnitListener& l) { l.StatusWordShown(word, colour); });
}

// The unit is judged with the identity it was programmed with: a scanned
// unit's record keeps its own, one nobody scanned takes these.
void UnitSession::GiveVerdict(UnitVerdict verdict) {
    SetStatusWord(VerdictWord(verdict), VerdictColour(verdict));
    accepted_ = false;
    const UnitFacts facts{port_, model_, programmed_wan_, programmed_sn_};
    const std::string errors = ErrorText();
    Tell([&](UnitListener& l) { l.VerdictGiven(verdict, facts, errors); });
}

void UnitSession::SetStatusPanel(int panel, std::string_view text) {
    Tell([&](UnitListener& l) { l.StatusPanelShown(panel, text); });
}

void UnitSession::SetRunClockEnabled(bool enabled) {
    run_clock_running_ = enabled;
    Tell([&](UnitListener& l) { l.RunClockRunning(enabled); });
}

std::string UnitSession::EntryText(EntryField field) const {
    return field == EntryField::kWan ? wan_ : sn_;
}

// Emptying the fields drops the accepted identity: a unit programmed after
// this is programmed with what the fields then hold, not with the scan.
void UnitSession::ReadyEntryFields() {
    Enable(EntryControl::kModel, true);
    Enable(EntryControl::kWan, true);
    SetEntryText(EntryField::kWan, {});
    Enable(EntryControl::kSn, true);
    SetEntryText(EntryField::kSn, {});
    Tell([](UnitListener& l) { l.EntryFocused(EntryField::kWan); });
    if (accepted_) {
        accepted_ = false;
        Tell([](UnitListener& l) { l.AcceptanceWithdrawn(); });
    }
}

void UnitSession::UnitProgrammed(std::string_view wan, std::string_view sn) {
    programmed_wan_ = wan;
    programmed_sn_ = sn;
    Tell([&](UnitListener& l) { l.UnitProgrammed(wan, sn, accepted_); });
}

bool UnitSession::SendData(std::string_view bytes) {
    return driver_ != nullptr && driver_->SendData(bytes);
}

void UnitSession::StartReplyDelay(int milliseconds) {
    if (driver_ != nullptr) driver_->StartReplyDelay(milliseconds);
}

void UnitSession::CancelReplyDelay() {
    if (driver_ != nullptr) driver_->CancelReplyDelay();
}

}  // namespace kx
