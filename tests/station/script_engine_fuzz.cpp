// libFuzzer harness: the engine fed arbitrary chunk sequences interleaved with
// the operator's actions and the ends of reply delays. Aborts when an
// invariant breaks:
//   StepIndex stays in -1..rows; StartPending implies StepIndex 0;
//   the counters never shrink; nothing is sent while a delay is pending;
//   every send is a row reply (never a placeholder), the programming command
//   composed from the fields as they stand, or the erase command;
//   nothing reaches the host once the script is released.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "console_script.h"
#include "programming_command.h"
#include "run_clock.h"
#include "script_engine.h"
#include "station_state.h"

namespace {

using kx::EntryField;

// Check aborts instead of using assert, so it still fires in NDEBUG builds, and libFuzzer reports
// the abort as a crash.
void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The sendable replies come from a freshly built script. The engine sends the composed programming
// command in place of "setmac\r", which SendData checks separately, and kEraseCommand in place of
// "spi\r". So those two rows are removed from the set and the erase command is added.
std::set<std::string> AllowedReplies() {
    kx::ConsoleScript script;
    script.Build();
    std::set<std::string> replies(script.ReplyList.begin(), script.ReplyList.end());
    replies.erase("setmac\r");
    replies.erase("spi\r");
    replies.emplace(kx::kEraseCommand);
    return replies;
}

// Each host call becomes an invariant check. released marks ReleaseScript, after which Touch
// aborts on any call. delayPending mirrors the delay the engine started.
class FuzzHost : public kx::StationHost {
  public:
    bool released = false;
    bool delayPending = false;
    bool errorText = false;
    bool refuse = false;
    std::string wan;
    std::string sn;

    void AppendLog(std::string_view) override { Touch(); }
    void ReplaceLog(std::string_view) override { Touch(); }
    bool ErrorListHasText() const override {
        Check(!released);
        return errorText;
    }
    void SetVerdict(std::string_view, kx::Rgb) override { Touch(); }
    void SetStatusPanel(int panel, std::string_view) override {
        Touch();
        // Only status panels 0 to 2 are valid.
        Check(panel >= 0 && panel <= 2);
    }
    void SetRunClockEnabled(bool) override { Touch(); }
    std::string EntryText(EntryField field) const override {
        Check(!released);
        return field == EntryField::Wan ? wan : sn;
    }
    void SetEntryEnabled(EntryField, bool) override { Touch(); }
    void ClearEntry(EntryField field) override {
        Touch();
        (field == EntryField::Wan ? wan : sn).clear();
    }
    void SetModelListEnabled(bool) override { Touch(); }
    void FocusWan() override { Touch(); }
    bool SendData(std::string_view bytes) override {
        Touch();
        Check(!delayPending);
        // The allowed set is built once, on the first send. The result depends on refuse, which
        // case 9 toggles, so the engine is also exercised when the host refuses a send.
        static const std::set<std::string> allowed = AllowedReplies();
        Check(allowed.contains(std::string(bytes)) ||
              bytes == kx::ComposeProgrammingCommand(wan, sn));
        return !refuse;
    }
    void StartReplyDelay(int milliseconds) override {
        Touch();
        // A second delay while one is pending aborts, as does any length other than kReplyDelayMs.
        Check(!delayPending && milliseconds == kx::kReplyDelayMs);
        delayPending = true;
    }
    void CancelReplyDelay() override {
        // Cancelling when no delay is pending aborts.
        Check(delayPending);
        delayPending = false;
    }

  private:
    void Touch() const { Check(!released); }
};

// "\r\n" is included so that built chunks also exercise the carriage-return conversion next to
// prompts.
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
        // Once the input is used up, Byte returns 0 and Bytes returns fewer bytes, so a case never
        // reads past the end.
        if (size == 0) {
            return 0;
        }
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kx::StationState state;
    kx::ConsoleScript script;
    FuzzHost host;
    kx::ScriptEngine engine(state, script, host);
    script.Build();
    // rows is the prompt count. StepIndex may equal rows, which is the step that waits for the
    // boot banner, so the range check below allows it.
    const auto rows = static_cast<std::int32_t>(script.PromptList.size());

    Reader in{data, size};
    while (in.size > 0) {
        // The counters are saved before each action, so afterwards they can be checked to never
        // shrink and to grow by at most one.
        const std::int32_t passes = state.PassCount;
        const std::int32_t fails = state.FailCount;
        switch (in.Byte() % 12) {
            case 0: {  // raw chunk
                // The length byte limits a raw chunk to 255 bytes, which always fits the uint16_t
                // length.
                const std::string chunk = in.Bytes(in.Byte());
                engine.Comm1ReceiveData(chunk.data(), static_cast<std::uint16_t>(chunk.size()));
                break;
            }
            case 1: {  // a chunk built around one or two known prompts
                // Up to 7 noise bytes come first, then one prompt and sometimes a second, to reach
                // the case of two prompts in one chunk.
                std::string chunk = in.Bytes(in.Byte() % 8);
                chunk += kPrompts[in.Byte() % std::size(kPrompts)];
                if (in.Byte() % 2 != 0) {
                    chunk += kPrompts[in.Byte() % std::size(kPrompts)];
                }
                engine.Comm1ReceiveData(chunk.data(), static_cast<std::uint16_t>(chunk.size()));
                break;
            }
            case 2:  // the host's delay ends
                // Only a delay the host actually started is ended. The flag is cleared before the
                // call, so the reply the engine sends from ReplyDelayElapsed passes the
                // no-send-while-pending check.
                if (host.delayPending) {
                    host.delayPending = false;
                    engine.ReplyDelayElapsed();
                }
                break;
            case 3:  // a unit is accepted
                if (!host.released) {
                    host.wan = "00:11:22:33:44:55";
                    host.sn = "KXR818V2A2612000001";
                    // Acceptance sets StepIndex to 0 together with StartPending, which keeps the
                    // invariant that StartPending implies step 0.
                    state.StepIndex = 0;
                    state.StartPending = true;
                }
                break;
            case 4:  // the port is opened: row 0, fields emptied
                if (!host.released) {
                    host.wan.clear();
                    host.sn.clear();
                    state.StepIndex = 0;
                    // Opening the port empties the fields, arms row 0 and resets the clock,
                    // leaving StartPending as it stands.
                    state.ElapsedTime = 0.0;
                }
                break;
            case 5:  // the reset button empties the fields
                // Unlike the other field actions, this runs even after release, because it only
                // changes the host's strings.
                host.wan.clear();
                host.sn.clear();
                break;
            case 6:
                host.errorText = !host.errorText;
                break;
            case 7:
                if (!host.released) {
                    // Timer1Timer is only called before release, since it writes to the host.
                    kx::Timer1Timer(state, host);
                }
                break;
            case 8:  // the window closes
                if (!host.released) {
                    engine.ReleaseScript();
                    host.released = true;
                    // ReleaseScript must have cancelled any pending delay through
                    // CancelReplyDelay.
                    Check(!host.delayPending);
                }
                break;
            case 9:
                host.refuse = !host.refuse;
                break;
            case 10:  // typed or pasted field text, unfiltered
                // Arbitrary field bytes check that the sent command always matches what
                // ComposeProgrammingCommand makes of the fields at that moment.
                host.wan = in.Bytes(in.Byte() % 24);
                break;
            case 11:
                host.sn = in.Bytes(in.Byte() % 24);
                break;
        }
        Check(state.StepIndex >= -1 && state.StepIndex <= rows);
        Check(!state.StartPending || state.StepIndex == 0);
        Check(state.PassCount >= passes && state.FailCount >= fails);
        // A single action may add at most one verdict in total.
        Check(state.PassCount + state.FailCount <= passes + fails + 1);
        // The engine's view of the delay and the host's view must always agree.
        Check(engine.ReplyDelayPending() == host.delayPending);
    }
    return 0;
}
