// libFuzzer harness of the script engine: arbitrary chunk sequences
// interleaved with the operator's actions (a unit accepted, the reset button,
// the port opened and closed, typed or pasted field text, the error list
// changing), the ticks of the run clock, the end of a reply delay and the
// window closing. Aborts when an invariant breaks:
//   StepIndex stays in -1..14; StartPending implies StepIndex 0; the counters
//   never shrink and grow by at most one per event; ElapsedTime stays whole
//   seconds; the verdict word is PASS in green, FAIL or ERROR in red;
//   a send happens only for the awaited row, in answer to a chunk that holds
//   that row's reply (rows 4 and 12 only when their delay ends), the programming
//   command built from the fields as they stand and only when the WAN field
//   holds only hexadecimal digits and colons and the serial number no blank,
//   control or 8-bit byte or command syntax, or the erase command; a verdict
//   only once every row was answered, FAIL exactly when the error list holds
//   text; nothing reaches the host once the script is released.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "station/console_script.h"
#include "station/programming_command.h"
#include "station/run_clock.h"
#include "station/script_engine.h"
#include "station/station_state.h"

namespace {

using kx::EntryField;

// Names the broken invariant by its line before aborting.
void Check(bool condition, int line = __builtin_LINE()) {
    if (condition) return;
    std::fprintf(stderr, "invariant broken at %s:%d\n", __FILE__, line);
    std::abort();
}

// Written here rather than taken from the engine, so that the harness checks
// the engine's own filter: bytes that the boot loader's command line would
// read as a separator, quoting, a variable or a comment.
bool FieldIsHarmless(std::string_view field) {
    for (const char c : field) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= ' ' || byte >= 0x7f ||
            std::string_view("\"'\\;$#`").find(c) != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// The WAN text goes in unquoted: only hexadecimal digits and colons.
bool IsMacText(std::string_view field) {
    return field.find_first_not_of("0123456789abcdefABCDEF:") == std::string_view::npos;
}

class FuzzHost : public kx::StationHost {
  public:
    FuzzHost(const kx::StationState& state, const kx::ConsoleScript& script)
        : state_(state), script_(script) {}

    bool released = false;
    bool portOpen = false;
    bool errorText = false;
    bool clockEnabled = false;
    bool delayPending = false;
    bool delayedReplyDue = false;  // ReplyDelayElapsed is running and owes its reply
    int delayRow = -1;
    std::string wan;
    std::string sn;

    void AppendLog(std::string_view) override { Touch(); }
    void ReplaceLog(std::string_view) override { Touch(); }
    bool ErrorListHasText() const override {
        Touch();
        return errorText;
    }
    void SetStatusWord(std::string_view word, kx::Rgb colour) override {
        Touch();
        Check(word == "ERROR" && colour == kx::kPureRed);
    }
    void GiveVerdict(kx::UnitVerdict verdict) override {
        Touch();
        Check(state_.StepIndex == static_cast<std::int32_t>(script_.PromptList.size()));
        Check((verdict == kx::UnitVerdict::kFail) == errorText);
    }
    void SetStatusPanel(int panel, std::string_view) override {
        Touch();
        Check(panel >= 0 && panel <= 2);
    }
    void SetRunClockEnabled(bool enabled) override {
        Touch();
        clockEnabled = enabled;
    }
    std::string EntryText(EntryField field) const override {
        Touch();
        return field == EntryField::kWan ? wan : sn;
    }
    void ReadyEntryFields() override {
        Touch();
        wan.clear();
        sn.clear();
    }

    void UnitProgrammed(std::string_view wanText, std::string_view snText) override {
        Touch();
        Check(state_.StepIndex == 6 && wanText == wan && snText == sn);
    }

    bool SendData(std::string_view bytes) override {
        Touch();
        Check(!delayPending);
        if (delayedReplyDue) {
            delayedReplyDue = false;
            Check(bytes == script_.ReplyList.at(static_cast<std::size_t>(delayRow)));
        } else {
            const std::int32_t row = state_.StepIndex;
            Check(row >= 0 && row < static_cast<std::int32_t>(script_.PromptList.size()));
            Check(state_.RxChunk.find(script_.PromptList[static_cast<std::size_t>(row)]) !=
                  std::string::npos);
            Check(row != 4 && row != 12);
            if (row == 6) {
                Check(IsMacText(wan) && FieldIsHarmless(sn));
                Check(bytes == "setmac " + wan + " \"" + sn + "\" 61803398\r");
            } else if (row == 7) {
                Check(bytes == "spi erase 0x30000 10000\r");
            } else {
                Check(bytes == script_.ReplyList[static_cast<std::size_t>(row)]);
            }
        }
        return portOpen;
    }
    void StartReplyDelay(int milliseconds) override {
        Touch();
        const std::int32_t row = state_.StepIndex;
        Check(!delayPending && milliseconds == kx::kReplyDelayMs);
        Check(row == 4 || row == 12);
        Check(state_.RxChunk.find(script_.PromptList[static_cast<std::size_t>(row)]) !=
              std::string::npos);
        delayPending = true;
        delayRow = row;
    }
    void CancelReplyDelay() override {
        Check(delayPending);
        delayPending = false;
    }

  private:
    void Touch() const { Check(!released); }

    const kx::StationState& state_;
    const kx::ConsoleScript& script_;
};

const char* const kPrompts[] = {"Please choose the operation",
                                "Are you sure?",
                                "Input device IP",
                                "Input server IP",
                                "Input Uboot filename",
                                "MT7628 #",
                                "Input Linux Kernel filename",
                                "Booting image at",
                                "\r\n"};

// Reads from the fuzzer's bytes; yields zeros once they run out.
struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::uint8_t Byte() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    std::string Bytes(std::size_t count) {
        count = count < size ? count : size;
        std::string bytes(reinterpret_cast<const char*>(data), count);
        data += count;
        size -= count;
        return bytes;
    }
};

bool WholeSeconds(double days) {
    const double seconds = days * 86400.0;
    return std::abs(seconds - std::round(seconds)) < 1e-6;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kx::StationState state;
    kx::ConsoleScript script;
    FuzzHost host(state, script);
    kx::ScriptEngine engine(state, script, host);
    script.Build();
    const auto rows = static_cast<std::int32_t>(script.PromptList.size());

    auto receive = [&](const std::string& chunk) {
        engine.Comm1ReceiveData(chunk.data(), static_cast<std::uint16_t>(chunk.size()));
    };
    Reader in{data, size};
    while (in.size > 0) {
        const std::int32_t passes = state.PassCount;
        const std::int32_t fails = state.FailCount;
        switch (in.Byte() % 12) {
            case 0: {  // a raw chunk of up to 2048 bytes, as the link delivers them
                const std::size_t length = (in.Byte() * 256U + in.Byte()) % 2049;
                receive(in.Bytes(length));
                break;
            }
            case 1: {  // a chunk built around one or two known prompts
                std::string chunk = in.Bytes(in.Byte() % 8);
                chunk += kPrompts[in.Byte() % std::size(kPrompts)];
                if (in.Byte() % 2 != 0) chunk += kPrompts[in.Byte() % std::size(kPrompts)];
                receive(chunk);
                break;
            }
            case 2:  // the host's delay ends
                if (host.delayPending) {
                    host.delayPending = false;
                    host.delayedReplyDue = true;
                    engine.ReplyDelayElapsed();
                    Check(!host.delayedReplyDue);
                }
                break;
            case 3:  // a unit is accepted, with a well-formed label or whatever was typed
                if (!host.released) {
                    if (in.Byte() % 2 == 0) {
                        host.wan = "00:11:22:33:44:55";
                        host.sn = "KXR818V2A2612000001";
                    }
                    state.StepIndex = 0;
                    state.StartPending = true;
                }
                break;
            case 4:  // the port is opened: row 0, clock reset, fields emptied
                if (!host.released) {
                    host.portOpen = true;
                    host.wan.clear();
                    host.sn.clear();
                    state.StepIndex = 0;
                    state.ElapsedTime = 0.0;
                }
                break;
            case 5:  // the port is closed: the clock stops, writes are refused
                host.portOpen = false;
                host.clockEnabled = false;
                break;
            case 6:  // the reset button empties the fields
                host.wan.clear();
                host.sn.clear();
                break;
            case 7:
                host.errorText = !host.errorText;
                break;
            case 8:
                if (!host.released && host.clockEnabled) kx::Timer1Timer(state, host);
                break;
            case 9:  // the window closes
                if (!host.released) {
                    engine.ReleaseScript();
                    host.released = true;
                    Check(!host.delayPending);
                }
                break;
            case 10:  // typed or pasted field text, unfiltered
                host.wan = in.Bytes(in.Byte() % 24);
                break;
            case 11:
                host.sn = in.Bytes(in.Byte() % 24);
                break;
        }
        Check(state.StepIndex >= -1 && state.StepIndex <= rows);
        Check(!state.StartPending || state.StepIndex == 0);
        Check(state.PassCount >= passes && state.FailCount >= fails);
        Check(state.PassCount + state.FailCount <= passes + fails + 1);
        Check(WholeSeconds(state.ElapsedTime));
        Check(engine.ReplyDelayPending() == host.delayPending);
    }
    return 0;
}
