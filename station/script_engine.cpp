#include "station/script_engine.h"

#include <cassert>
#include <cstddef>
#include <utility>

#include "station/programming_command.h"
#include "station/run_clock.h"

namespace kx {

namespace {

constexpr std::string_view kBootBanner = "Booting image at";
constexpr int kProgrammingRow = 6;
constexpr int kEraseRow = 7;

bool IsDelayedRow(int row) {
    return row == 4 || row == 12;
}

// Every carriage return becomes a carriage return and line feed, whatever
// follows it; all other bytes, NUL included, pass unchanged.
std::string ConvertLineEnds(std::string_view bytes) {
    std::string converted;
    converted.reserve(bytes.size() + bytes.size() / 8);
    for (const char c : bytes) {
        converted += c;
        if (c == '\r') {
            converted += '\n';
        }
    }
    return converted;
}

}  // namespace

ScriptEngine::ScriptEngine(StationState& state, ConsoleScript& script, StationHost& host,
                           int reply_delay_ms)
    : state_(state), script_(script), host_(host), reply_delay_ms_(reply_delay_ms) {}

void ScriptEngine::Comm1ReceiveData(const void* Buffer, std::uint16_t BufferLength) {
    // Late data after the window closed (or before it was first shown) is
    // dropped whole: the lists it would be matched against do not exist.
    if (!script_.built) {
        return;
    }
    const std::size_t length = Buffer == nullptr ? 0 : BufferLength;
    const std::string_view bytes(static_cast<const char*>(Buffer), length);
    if (ReplyDelayPending()) {
        held_.emplace_back(bytes);
        return;
    }
    HandleChunk(bytes);
}

void ScriptEngine::HandleChunk(std::string_view bytes) {
    state_.RxChunk = ConvertLineEnds(bytes);
    host_.AppendLog(state_.RxChunk);
    ScriptEngineRun();
}

void ScriptEngine::ScriptEngineRun() {
    const auto row_count = static_cast<std::int32_t>(script_.PromptList.size());
    assert(script_.ReplyList.size() == script_.PromptList.size());

    // Phase 1: the first chunk after a unit was accepted starts its run.
    if (state_.StartPending) {
        state_.ElapsedTime = kOneSecond;
        state_.StepIndex = 0;
        state_.StartPending = false;
        host_.ReplaceLog(state_.RxChunk);
        host_.SetStatusPanel(0, ClockPanelText(state_));
        host_.SetRunClockEnabled(true);
    }

    // Phase 2: every reply was sent and the firmware starts booting.
    if (state_.StepIndex == row_count && state_.RxChunk.find(kBootBanner) != std::string::npos) {
        if (host_.ErrorListHasText()) {
            host_.GiveVerdict(UnitVerdict::kFail);
            ++state_.FailCount;
            host_.SetStatusPanel(2, FailPanelText(state_.FailCount));
        } else {
            host_.GiveVerdict(UnitVerdict::kPass);
            ++state_.PassCount;
            host_.SetStatusPanel(1, PassPanelText(state_.PassCount));
        }
        host_.SetRunClockEnabled(false);
        host_.ReadyEntryFields();
        state_.StepIndex = -1;
    }

    // Phase 3: answer the prompt of the awaited row, at most one row a chunk.
    const std::int32_t row = state_.StepIndex;
    if (row < 0 || row >= row_count ||
        state_.RxChunk.find(script_.PromptList[row]) == std::string::npos) {
        return;
    }
    if (IsDelayedRow(row)) {
        // The reply and the step wait for ReplyDelayElapsed.
        delay_row_ = row;
        host_.StartReplyDelay(reply_delay_ms_);
        return;
    }
    if (row == kProgrammingRow) {
        const std::string wan = host_.EntryText(EntryField::kWan);
        const std::string sn = host_.EntryText(EntryField::kSn);
        if (!IsSafeWanField(wan) || !IsSafeCommandField(sn)) {
            // Never type label text that the boot loader would read as
            // commands: stay at this row and show why.
            host_.AppendLog(kUnsafeFieldsLogLine);
            host_.SetStatusWord("ERROR", kPureRed);
            return;
        }
        host_.UnitProgrammed(wan, sn);
        Send(ComposeProgrammingCommand(wan, sn));
    } else if (row == kEraseRow) {
        Send(kEraseCommand);
    } else {
        SendReply(row);
    }
    ++state_.StepIndex;
}

void ScriptEngine::ReplyDelayElapsed() {
    if (!ReplyDelayPending() || !script_.built) {
        return;
    }
    const int row = delay_row_;
    delay_row_ = -1;
    SendReply(row);
    // A unit accepted during the wait keeps its effect, as if it had come
    // right after the reply.
    if (state_.StepIndex == row && !state_.StartPending) {
        ++state_.StepIndex;
    }
    // The chunks held meanwhile now arrive, in order; one that starts another
    // wait holds the rest again.
    while (!held_.empty() && !ReplyDelayPending() && script_.built) {
        const std::string chunk = std::move(held_.front());
        held_.pop_front();
        HandleChunk(chunk);
    }
}

void ScriptEngine::PortClosed() {
    if (ReplyDelayPending()) {
        host_.CancelReplyDelay();
        delay_row_ = -1;
    }
    held_.clear();
}

void ScriptEngine::ReleaseScript() {
    PortClosed();
    script_.Release();
}

void ScriptEngine::SendReply(int row) {
    Send(script_.ReplyList[static_cast<std::size_t>(row)]);
}

void ScriptEngine::Send(std::string_view bytes) {
    // A refused write is not noticed: the row counts as answered.
    static_cast<void>(host_.SendData(bytes));
}

}  // namespace kx
