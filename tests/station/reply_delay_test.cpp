// The waits before the replies of rows 4 and 12: nothing is sent and nothing
// is logged or matched until the host's delay ends; then the reply, the step
// and the held chunks, in that order. Closing the port ends the wait with
// nothing sent.
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace kx::test {
namespace {

using Ops = std::vector<std::string>;

TEST_F(EngineTest, DelayedRowsWaitAndOthersDoNot) {
    const struct {
        std::int32_t row;
        const char* prompt;
        const char* reply;
    } rows[] = {{4, "Input Uboot filename", "zxrouter.img\r"}, {12, "Input server IP", "\r"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        host.ops.clear();
        state.StepIndex = r.row;
        Feed(r.prompt);
        EXPECT_EQ(host.ops, (Ops{"log+ " + std::string(r.prompt), "delay 8000"}));
        EXPECT_EQ(state.StepIndex, r.row);
        EXPECT_TRUE(engine.ReplyDelayPending());
        Elapse();
        EXPECT_EQ(host.ops.back(), "send " + std::string(r.reply));
        EXPECT_EQ(state.StepIndex, r.row + 1);
        EXPECT_FALSE(engine.ReplyDelayPending());
    }
    // Row 3 has the same prompt as row 12 and is answered at once.
    state.StepIndex = 3;
    Feed("Input server IP");
    EXPECT_FALSE(host.delayPending);
    EXPECT_EQ(state.StepIndex, 4);
}

TEST_F(EngineTest, ChunksDuringTheWaitAreHeldThenHandledInOrder) {
    state.StepIndex = 4;
    Feed("Input Uboot filename");
    const std::string rxBefore = state.RxChunk;
    const std::size_t before = host.ops.size();
    Feed("TFTP from server\r");
    Feed("Please choose the operation");
    EXPECT_EQ(host.ops.size(), before) << "held chunks are neither logged nor matched";
    EXPECT_EQ(state.RxChunk, rxBefore);

    Elapse();
    EXPECT_EQ(OpsSince(before), (Ops{"send zxrouter.img\r", "log+ TFTP from server\r\n",
                                     "log+ Please choose the operation", "send 4"}));
    EXPECT_EQ(state.StepIndex, 6);
}

TEST_F(EngineTest, HeldChunkThatStartsAnotherWaitHoldsTheRest) {
    state.StepIndex = 4;
    Feed("Input Uboot filename");
    const std::vector<std::string> held = {
        "Please choose the operation", "MT7628 # ",       "MT7628 # ",       "MT7628 # ",
        "Please choose the operation", "Are you sure?",   "Input device IP", "Input server IP",
        "Input Linux Kernel filename", "Booting image at"};
    for (const std::string& chunk : held) {
        Feed(chunk);
    }
    host.ops.clear();
    Elapse();
    EXPECT_EQ(host.Sent(),
              (std::vector<std::string>{"zxrouter.img\r", "4", "setmac  \"\" 61803398\r",
                                        "spi erase 0x30000 10000\r", "reset\r", "2", "y", "\r"}));
    EXPECT_EQ(host.ops.back(), "delay 8000");
    EXPECT_EQ(state.StepIndex, 12);
    EXPECT_FALSE(host.log.ends_with("Input Linux Kernel filename")) << "still held";

    host.ops.clear();
    Elapse();
    EXPECT_EQ(host.ops,
              (Ops{"send \r", "log+ Input Linux Kernel filename", "send firmware.img\r",
                   "log+ Booting image at", "verdict PASS 0,255,0", "panel 1 pass: 1", "clock off",
                   "enable Wan", "clear Wan", "enable Sn", "clear Sn", "models on", "focus Wan"}));
    EXPECT_EQ(state.StepIndex, -1);
}

TEST_F(EngineTest, UnitAcceptedDuringTheWaitKeepsItsEffect) {
    state.StepIndex = 12;
    Feed("Input server IP");
    AcceptUnit();  // the operator scans the next unit meanwhile
    Feed("Please choose the operation");
    host.ops.clear();
    Elapse();
    // The reply still goes out; the step does not; the held chunk starts the
    // new unit's run and is answered at row 0.
    EXPECT_EQ(host.ops, (Ops{"send \r", "log+ Please choose the operation",
                             "log= Please choose the operation", "panel 0 time:0:00:01", "clock on",
                             "send 9"}));
    EXPECT_FALSE(state.StartPending);
    EXPECT_EQ(state.StepIndex, 1);
}

TEST_F(EngineTest, PortClosedDuringTheWaitCancelsItAndDropsHeldChunks) {
    state.StepIndex = 4;
    Feed("Input Uboot filename");
    Feed("Please choose the operation");
    host.ops.clear();

    engine.PortClosed();
    EXPECT_EQ(host.ops, (Ops{"cancel delay"}));
    EXPECT_FALSE(engine.ReplyDelayPending());
    EXPECT_EQ(state.StepIndex, 4);
    EXPECT_TRUE(script.built);
    // A stray end of the cancelled delay sends nothing.
    engine.ReplyDelayElapsed();
    EXPECT_EQ(host.ops, (Ops{"cancel delay"}));

    // Reopening arms row 0; only the new connection's text is answered.
    state.StepIndex = 0;
    Feed("Please choose the operation");
    EXPECT_EQ(host.Sent(), (std::vector<std::string>{"9"}));
    EXPECT_EQ(state.StepIndex, 1);
}

TEST_F(EngineTest, PortClosedWithoutWaitChangesNothing) {
    state.StepIndex = 5;
    engine.PortClosed();
    EXPECT_TRUE(host.ops.empty());
    EXPECT_EQ(state.StepIndex, 5);
    Feed("Please choose the operation");
    EXPECT_EQ(host.Sent(), (std::vector<std::string>{"4"}));
}

TEST_F(EngineTest, RefusedDelayedReplyStillSteps) {
    state.StepIndex = 4;
    Feed("Input Uboot filename");
    host.refuseSends = true;
    Elapse();
    EXPECT_EQ(state.StepIndex, 5);
}

TEST_F(EngineTest, ReleaseCancelsTheWaitAndDropsHeldChunks) {
    state.StepIndex = 4;
    Feed("Input Uboot filename");
    Feed("Please choose the operation");
    host.ops.clear();

    engine.ReleaseScript();
    EXPECT_EQ(host.ops, (Ops{"cancel delay"}));
    EXPECT_FALSE(engine.ReplyDelayPending());
    EXPECT_FALSE(script.built);
    EXPECT_TRUE(script.PromptList.empty());
    EXPECT_TRUE(script.ReplyList.empty());

    // A stray end of the cancelled delay and late data change nothing.
    engine.ReplyDelayElapsed();
    Feed("Please choose the operation");
    Feed("Booting image at");
    EXPECT_EQ(host.ops, (Ops{"cancel delay"}));
    EXPECT_EQ(state.StepIndex, 4);
}

TEST_F(EngineTest, ReleaseWithoutWaitCancelsNothingAndDropsLateData) {
    state.StepIndex = 0;
    engine.ReleaseScript();
    Feed("Please choose the operation");
    EXPECT_TRUE(host.ops.empty());
    EXPECT_EQ(state.StepIndex, 0);
    EXPECT_TRUE(state.RxChunk.empty());
}

TEST_F(EngineTest, StrayDelayEndIsIgnored) {
    state.StepIndex = 4;
    engine.ReplyDelayElapsed();
    EXPECT_TRUE(host.ops.empty());
    EXPECT_EQ(state.StepIndex, 4);
}

}  // namespace
}  // namespace kx::test
