// The waits before the replies of rows 4 and 12: nothing is sent and nothing
// is logged or matched until the host's delay ends; then the reply, the step
// and the held chunks, in that order. Closing the port ends the wait with
// nothing sent.
#include <string>
#include <vector>

#include "tests/station/session_fixture.h"

namespace kx::test {
namespace {

using Ops = std::vector<std::string>;

TEST_F(SessionTest, DelayedRowsWaitAndOthersDoNot) {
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
        EXPECT_TRUE(session.ReplyDelayPending());
        Elapse();
        EXPECT_EQ(host.ops.back(), "send " + std::string(r.reply));
        EXPECT_EQ(state.StepIndex, r.row + 1);
        EXPECT_FALSE(session.ReplyDelayPending());
    }
    // Row 3 has the same prompt as row 12 and is answered at once.
    state.StepIndex = 3;
    Feed("Input server IP");
    EXPECT_FALSE(host.delayPending);
    EXPECT_EQ(state.StepIndex, 4);
}

TEST_F(SessionTest, ChunksDuringTheWaitAreHeldThenHandledInOrder) {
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

TEST_F(SessionTest, HeldChunkThatStartsAnotherWaitHoldsTheRest) {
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
                   "models on", "enable Wan", "clear Wan", "enable Sn", "clear Sn", "focus Wan"}));
    EXPECT_EQ(state.StepIndex, -1);
}

TEST_F(SessionTest, UnitAcceptedDuringTheWaitKeepsItsEffect) {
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

TEST_F(SessionTest, PortClosedDuringTheWaitCancelsItAndDropsHeldChunks) {
    state.StepIndex = 4;
    Feed("Input Uboot filename");
    Feed("Please choose the operation");
    host.ops.clear();

    session.PortClosed();
    // The unit ends, the log and the error list are emptied, the wait is
    // cancelled, the status word waits and the clock stops.
    const Ops closing{"log clear", "errors ", "cancel delay", "verdict WAITING 0,0,0", "clock off"};
    EXPECT_EQ(host.ops, closing);
    EXPECT_EQ(host.ended, std::vector<UnitEnd>{UnitEnd::kPortClosed});
    EXPECT_FALSE(session.ReplyDelayPending());
    EXPECT_EQ(state.StepIndex, 4);
    EXPECT_TRUE(script.built);
    // A stray end of the cancelled delay sends nothing.
    session.ReplyDelayElapsed();
    EXPECT_EQ(host.ops, closing);

    // Reopening arms row 0; only the new connection's text is answered.
    state.StepIndex = 0;
    Feed("Please choose the operation");
    EXPECT_EQ(host.Sent(), (std::vector<std::string>{"9"}));
    EXPECT_EQ(state.StepIndex, 1);
}

TEST_F(SessionTest, PortClosedWithoutWaitChangesNothing) {
    state.StepIndex = 5;
    session.PortClosed();
    EXPECT_EQ(host.ops, (Ops{"log clear", "errors ", "verdict WAITING 0,0,0", "clock off"}))
        << "no wait to cancel";
    EXPECT_EQ(state.StepIndex, 5);
    Feed("Please choose the operation");
    EXPECT_EQ(host.Sent(), (std::vector<std::string>{"4"}));
}

TEST_F(SessionTest, RefusedDelayedReplyStillSteps) {
    state.StepIndex = 4;
    Feed("Input Uboot filename");
    host.refuseSends = true;
    Elapse();
    EXPECT_EQ(state.StepIndex, 5);
}

TEST_F(SessionTest, ReleaseCancelsTheWaitAndDropsHeldChunks) {
    state.StepIndex = 4;
    Feed("Input Uboot filename");
    Feed("Please choose the operation");
    host.ops.clear();

    session.WindowClosing();
    EXPECT_EQ(host.ops, (Ops{"cancel delay"}));
    EXPECT_FALSE(session.ReplyDelayPending());
    EXPECT_FALSE(script.built);
    EXPECT_TRUE(script.PromptList.empty());
    EXPECT_TRUE(script.ReplyList.empty());

    // A stray end of the cancelled delay and late data change nothing.
    session.ReplyDelayElapsed();
    Feed("Please choose the operation");
    Feed("Booting image at");
    EXPECT_EQ(host.ops, (Ops{"cancel delay"}));
    EXPECT_EQ(state.StepIndex, 4);
}

TEST_F(SessionTest, ReleaseWithoutWaitCancelsNothingAndDropsLateData) {
    state.StepIndex = 0;
    session.WindowClosing();
    Feed("Please choose the operation");
    EXPECT_TRUE(host.ops.empty());
    EXPECT_EQ(state.StepIndex, 0);
    EXPECT_TRUE(state.RxChunk.empty());
}

TEST_F(SessionTest, StrayDelayEndIsIgnored) {
    state.StepIndex = 4;
    session.ReplyDelayElapsed();
    EXPECT_TRUE(host.ops.empty());
    EXPECT_EQ(state.StepIndex, 4);
}

}  // namespace
}  // namespace kx::test
