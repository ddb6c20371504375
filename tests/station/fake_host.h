// A StationHost that records every operation, in order, as one line of text,
// and keeps just enough state (log, error list, entry fields, pending delay)
// for the engine to read back what it wrote.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "station_host.h"

namespace kx::test {

class FakeHost : public StationHost {
  public:
    std::vector<std::string> ops;
    std::string log;
    std::string errorList;
    std::string wan;
    std::string sn;
    bool refuseSends = false;
    bool delayPending = false;
    std::vector<UnitVerdict> verdicts;
    // The WAN and serial-number texts of each UnitProgrammed call (kept apart
    // from ops: it is a report, not something the window shows).
    std::vector<std::pair<std::string, std::string>> programmed;

    // The bytes of every SendData call, in order.
    std::vector<std::string> Sent() const {
        std::vector<std::string> sent;
        for (const std::string& op : ops) {
            if (op.starts_with(kSend)) {
                sent.push_back(op.substr(kSend.size()));
            }
        }
        return sent;
    }

    void AppendLog(std::string_view bytes) override {
        log += bytes;
        Record("log+ ", bytes);
    }
    void ReplaceLog(std::string_view bytes) override {
        log = bytes;
        Record("log= ", bytes);
    }
    bool ErrorListHasText() const override { return !errorList.empty(); }
    // The status word, whether a verdict or not, as "verdict WORD r,g,b".
    void SetStatusWord(std::string_view word, Rgb colour) override {
        Record("verdict ", std::string(word) + " " + std::to_string(colour.red) + "," +
                               std::to_string(colour.green) + "," + std::to_string(colour.blue));
    }
    void GiveVerdict(UnitVerdict verdict) override {
        verdicts.push_back(verdict);
        SetStatusWord(VerdictWord(verdict), VerdictColour(verdict));
    }
    void SetStatusPanel(int panel, std::string_view text) override {
        Record("panel " + std::to_string(panel) + " ", text);
    }
    void SetRunClockEnabled(bool enabled) override { Record(enabled ? "clock on" : "clock off"); }
    std::string EntryText(EntryField field) const override {
        return field == EntryField::kWan ? wan : sn;
    }
    // What the window does to ready the fields, one line per control.
    void ReadyEntryFields() override {
        wan.clear();
        sn.clear();
        for (const std::string_view op :
             {"enable Wan", "clear Wan", "enable Sn", "clear Sn", "models on", "focus Wan"}) {
            Record(std::string(op));
        }
    }
    void UnitProgrammed(std::string_view wanText, std::string_view snText) override {
        programmed.emplace_back(wanText, snText);
    }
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
    void Record(std::string head, std::string_view tail = {}) {
        head += tail;
        ops.push_back(std::move(head));
    }
};

}  // namespace kx::test
