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
    void SetVerdict(std::string_view word, Rgb colour) override {
        Record("verdict ", std::string(word) + " " + std::to_string(colour.red) + "," +
                               std::to_string(colour.green) + "," + std::to_string(colour.blue));
    }
    void SetStatusPanel(int panel, std::string_view text) override {
        Record("panel " + std::to_string(panel) + " ", text);
    }
    void SetRunClockEnabled(bool enabled) override { Record(enabled ? "clock on" : "clock off"); }
    std::string EntryText(EntryField field) const override {
        return field == EntryField::Wan ? wan : sn;
    }
    void SetEntryEnabled(EntryField field, bool enabled) override {
        Record(std::string(enabled ? "enable " : "disable ") + Name(field));
    }
    void ClearEntry(EntryField field) override {
        (field == EntryField::Wan ? wan : sn).clear();
        Record(std::string("clear ") + Name(field));
    }
    void SetModelListEnabled(bool enabled) override {
        Record(enabled ? "models on" : "models off");
    }
    void FocusWan() override { Record("focus Wan"); }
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
    static const char* Name(EntryField field) { return field == EntryField::Wan ? "Wan" : "Sn"; }
    void Record(std::string head, std::string_view tail = {}) {
        head += tail;
        ops.push_back(std::move(head));
    }
};

}  // namespace kx::test
