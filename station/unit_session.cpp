// The events the operator and the port bring to a unit session: the window
// shown, the identity entered and accepted, the port opened and closed, a
// reset, the window closing. The console's bytes go to the script engine
// (script_engine.cpp); what the engine asks of the session is in
// unit_session_engine.cpp.
#include "station/unit_session.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "station/identity_rules.h"
#include "station/run_clock.h"

namespace kx {

UnitSession::UnitSession(int reply_delay_ms) : engine_(state_, script_, *this, reply_delay_ms) {}

void UnitSession::AddListener(UnitListener& listener) {
    listeners_.push_back(&listener);
}

void UnitSession::RemoveListener(UnitListener& listener) {
    std::erase(listeners_, &listener);
}

void UnitSession::SetDriver(UnitDriver* driver) {
    driver_ = driver;
}

void UnitSession::Shown(const std::function<void()>& after_script_built) {
    script_.Build();
    if (after_script_built) after_script_built();
    ClearLogAndErrors();
    ReadyEntryFields();
    state_.StepIndex = -1;
    state_.ElapsedTime = 0.0;
    ShowRunClock();
}

void UnitSession::WanTextChanged(std::string_view text) {
    if (text == wan_) return;
    wan_ = text;
    WanChanged();
}

// Regrouping sets the text, which runs this again, nested, before the outer
// run ends; the nested run sees 17 characters and completes the field.
void UnitSession::WanChanged() {
    if (IsCompleteWan(wan_)) {
        errors_.clear();
        Tell([](UnitListener& l) { l.ErrorsChanged({}); });
        Enable(EntryControl::kWan, false);
        Enable(EntryControl::kModel, false);
        Tell([](UnitListener& l) { l.EntryFocused(EntryField::kSn); });
        SetStatusWord(kWaitingWord, kBlack);
    }
    if (IsBareWan(wan_)) SetEntryText(EntryField::kWan, GroupInPairs(wan_));
}

void UnitSession::SnTextChanged(std::string_view text) {
    if (text == sn_) return;
    sn_ = text;
}

void UnitSession::SnSettled() {
    if (!IsCompleteSn(sn_)) return;
    if (wan_.empty()) {
        // The error list shows the line without its carriage return.
        std::string line = kWanNotScanned;
        std::erase(line, '\r');
        AppendErrors(line);
        return;
    }
    if (errors_.empty()) {
        Accept();
        return;
    }
    Enable(EntryControl::kModel, true);
    Enable(EntryControl::kWan, true);
    Enable(EntryControl::kSn, true);
    Tell([](UnitListener& l) { l.EntrySelectedAll(EntryField::kWan); });
    SetStatusWord(kErrorWord, kPureRed);
}

void UnitSession::Accept() {
    Enable(EntryControl::kWan, false);
    Enable(EntryControl::kSn, false);
    Enable(EntryControl::kModel, false);
    SetStatusWord(kWaitingWord, kBlack);
    state_.StepIndex = 0;
    state_.StartPending = true;
    accepted_ = true;
    const UnitFacts facts{port_, model_, wan_, sn_};
    Tell([&](UnitListener& l) { l.UnitAccepted(facts); });
}

void UnitSession::ModelChosen(std::string_view text) {
    model_ = text;
}

void UnitSession::PortNamed(std::string_view port_name) {
    port_ = port_name;
}

void UnitSession::PortOpened(std::string_view port_name) {
    port_ = port_name;
    port_open_ = true;
    Tell([](UnitListener& l) { l.PortOpened(); });
    ClearLogAndErrors();
    ReadyEntryFields();
    state_.StepIndex = 0;
    state_.ElapsedTime = 0.0;
    ShowRunClock();
}

void UnitSession::PortClosed() {
    port_open_ = false;
    EndUnit(UnitEnd::kPortClosed);
    ClearLogAndErrors();
    // A reply still waiting belongs to the connection just closed.
    engine_.PortClosed();
    SetStatusWord(kWaitingWord, kBlack);
    SetRunClockEnabled(false);
}

void UnitSession::Reset() {
    EndUnit(UnitEnd::kReset);
    ClearLogAndErrors();
    SetStatusWord(kWaitingWord, kBlack);
    ReadyEntryFields();
}

void UnitSession::Received(std::string_view bytes) {
    Tell([&](UnitListener& l) { l.BytesReceived(bytes); });
    // The link delivers at most 65535 bytes a chunk; a longer text (a test, a
    // bench) is handed on in chunks of that size.
    constexpr std::size_t kMaxChunk = std::numeric_limits<std::uint16_t>::max();
    do {
        const std::string_view chunk = bytes.substr(0, kMaxChunk);
        engine_.Comm1ReceiveData(chunk.data(), static_cast<std::uint16_t>(chunk.size()));
        bytes.remove_prefix(chunk.size());
    } while (!bytes.empty());
}

void UnitSession::ReplyDelayElapsed() {
    engine_.ReplyDelayElapsed();
}

void UnitSession::ClockTick() {
    Timer1Timer(state_, *this);
}

void UnitSession::WindowClosing() {
    EndUnit(UnitEnd::kWindowClosed);
    // Chunks still queued from the closed link are dropped from now on.
    engine_.ReleaseScript();
}

void UnitSession::AppendErrors(std::string_view text) {
    errors_ += text;
    Tell([&](UnitListener& l) { l.ErrorsChanged(errors_); });
}

void UnitSession::SetEntryText(EntryField field, std::string text) {
    std::string& held = field == EntryField::kWan ? wan_ : sn_;
    const bool changed = held != text;
    held = std::move(text);
    const std::string shown = held;
    Tell([&](UnitListener& l) { l.EntryTextSet(field, shown); });
    if (changed && field == EntryField::kWan) WanChanged();
}

void UnitSession::Enable(EntryControl control, bool enabled) {
    entry_enabled_.at(static_cast<std::size_t>(control)) = enabled;
    Tell([&](UnitListener& l) { l.EntryEnabled(control, enabled); });
}

void UnitSession::ClearLogAndErrors() {
    Tell([](UnitListener& l) { l.LogCleared(); });
    errors_.clear();
    Tell([](UnitListener& l) { l.ErrorsChanged({}); });
}

void UnitSession::EndUnit(UnitEnd cause) {
    accepted_ = false;
    const std::string errors = ErrorText();
    Tell([&](UnitListener& l) { l.UnitEnded(cause, errors); });
}

void UnitSession::ShowRunClock() {
    SetStatusPanel(0, ClockPanelText(state_));
}

std::string UnitSession::ErrorText() const {
    std::string text = errors_;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace kx
