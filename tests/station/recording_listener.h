// A listener and driver of a unit session that records every decision, in
// order, as one line of text, and keeps what a test reads back: the log as
// shown, the reports (acceptances, programming, verdicts, ends) apart from
// what the window shows, and whether a reply delay is pending.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "station/unit_listener.h"

namespace kx::test {

class RecordingListener : public UnitListener, public UnitDriver {
  public:
    std::vector<std::string> ops;
    std::string log;
    bool refuseSends = false;
    bool delayPending = false;
    std::vector<UnitVerdict> verdicts;
    std::vector<UnitFacts> accepted;
    std::vector<UnitEnd> ended;
    int withdrawn = 0;
    // The WAN and serial-number texts of each programming command.
    std::vector<std::pair<std::string, std::string>> programmed;
    std::vector<bool> programmedAccepted;

    // The bytes of every SendData call, in order.
    std::vector<std::string> Sent() const {
        std::vector<std::string> sent;
        for (const std::string& op : ops) {
            if (op.starts_with(kSend)) sent.push_back(op.substr(kSend.size()));
        }
        return sent;
    }

    void LogAppended(std::string_view bytes) override {
        log += bytes;
        Record("log+ ", bytes);
    }
    void LogReplaced(std::string_view bytes) override {
        log = bytes;
        Record("log= ", bytes);
    }
    void LogCleared() override {
        log.clear();
        Record("log clear");
    }
    void ErrorsChanged(std::string_view text) override { Record("errors ", text); }
    // The status word, whether a verdict or not, as "verdict WORD r,g,b".
    void StatusWordShown(std::string_view word, Rgb colour) override {
        Record("verdict ", std::string(word) + " " + std::to_string(colour.red) + "," +
                               std::to_string(colour.green) + "," + std::to_string(colour.blue));
    }
    void EntryEnabled(EntryControl control, bool enabled) override {
        if (control == EntryControl::kModel) {
            Record(enabled ? "models on" : "models off");
        } else {
            Record(std::string(enabled ? "enable " : "disable ") + Name(control));
        }
    }
    void EntryTextSet(EntryField field, std::string_view text) override {
        if (text.empty()) {
            Record("clear " + Name(field));
        } else {
            Record("set " + Name(field) + " ", text);
        }
    }
    void EntryFocused(EntryField field) override { Record("focus " + Name(field)); }
    void EntrySelectedAll(EntryField field) override { Record("select " + Name(field)); }
    void StatusPanelShown(int panel, std::string_view text) override {
        Record("panel " + std::to_string(panel) + " ", text);
    }
    void RunClockRunning(bool running) override { Record(running ? "clock on" : "clock off"); }

    void UnitAccepted(const UnitFacts& facts) override { accepted.push_back(facts); }
    void AcceptanceWithdrawn() override { ++withdrawn; }
    void UnitProgrammed(std::string_view wan, std::string_view sn, bool accepted) override {
        programmed.emplace_back(wan, sn);
        programmedAccepted.push_back(accepted);
    }
    void VerdictGiven(UnitVerdict verdict, const UnitFacts& /*facts*/,
                      std::string_view /*errors*/) override {
        verdicts.push_back(verdict);
    }
    void UnitEnded(UnitEnd cause, std::string_view /*errors*/) override { ended.push_back(cause); }

    bool SendData(std::string_view bytes) override {
        Record(std::string(kSend), bytes);
        return !refuseSends;
    }
    void StartReplyDelay(int milliseconds) override {
        delayPending = true;
        Record("delay " + std::to_string(milliseconds));
    }
    void CancelReplyDelay() override {
        delayPending = false;
        Record("cancel delay");
    }

    static constexpr std::string_view kSend = "send ";

  private:
    static std::string Name(EntryField field) { return field == EntryField::kWan ? "Wan" : "Sn"; }
    static std::string Name(EntryControl control) {
        return control == EntryControl::kWan ? "Wan" : "Sn";
    }
    void Record(std::string head, std::string_view tail = {}) {
        head += tail;
        ops.push_back(std::move(head));
    }
};

}  // namespace kx::test
