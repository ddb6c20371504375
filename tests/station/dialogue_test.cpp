// A whole unit, from its acceptance through the 14 rows to the verdict, with
// console text shaped like the boot loader's.
#include <string>
#include <vector>

#include "tests/station/session_fixture.h"

namespace kx::test {
namespace {

using Sends = std::vector<std::string>;

struct Turn {
    std::string chunk;
    Sends sent;  // what this chunk makes the station send, in order
    std::int32_t stepAfter;
    bool delayed = false;  // the reply waits for the host's delay
};

const std::string kProgramming = "setmac 00:11:22:AA:BB:CC \"KXR818V2A2612000001\" 61803398\r";

const std::vector<Turn>& Dialogue() {
    static const std::vector<Turn> turns = {
        {"\r\nU-Boot 1.1.3 (Mar  4 2021)\r\nPlease choose the operation: \r\n", {"9"}, 1},
        {"9: Load Boot Loader code then write to Flash via TFTP.\r\nAre you sure? (Y/N)", {"y"}, 2},
        {" Input device IP (10.10.10.123) ==:", {"\r"}, 3},
        {" Input server IP (10.10.10.3) ==:", {"\r"}, 4},
        {" Input Uboot filename ", {"zxrouter.img\r"}, 5, true},
        {"Done!\r\nPlease choose the operation: \r\n", {"4"}, 6},
        {"4: Entr boot command line interface.\r\nMT7628 # ", {kProgramming}, 7},
        {"\r\nMT7628 # ", {"spi erase 0x30000 10000\r"}, 8},
        {"erase done\r\nMT7628 # ", {"reset\r"}, 9},
        {"\r\nU-Boot 1.1.3\r\nPlease choose the operation: \r\n", {"2"}, 10},
        {"2: Load system code then write to Flash via TFTP.\r\nAre you sure? (Y/N)", {"y"}, 11},
        {" Input device IP (10.10.10.123) ==:", {"\r"}, 12},
        {" Input server IP (10.10.10.3) ==:", {"\r"}, 13, true},
        {" Input Linux Kernel filename ", {"firmware.img\r"}, 14},
        {"Loading: ####\r\ndone\r\n", {}, 14},
    };
    return turns;
}

class DialogueTest : public SessionTest {
  protected:
    void RunDialogue() {
        AcceptUnit();
        for (const Turn& turn : Dialogue()) {
            SCOPED_TRACE(turn.chunk);
            const std::size_t before = host.Sent().size();
            Feed(turn.chunk);
            if (turn.delayed) {
                EXPECT_EQ(host.Sent().size(), before) << "a delayed reply went out early";
                EXPECT_EQ(host.ops.back(), "delay 8000");
                Elapse();
            }
            const Sends sent = host.Sent();
            EXPECT_EQ(Sends(sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end()),
                      turn.sent);
            EXPECT_EQ(state.StepIndex, turn.stepAfter);
            EXPECT_FALSE(state.StartPending);
        }
    }

    static std::vector<std::string> VerdictOps(const std::string& verdict,
                                               const std::string& panel) {
        return {"log+ Booting image at bc050000 ...\r\n",
                verdict,
                panel,
                "clock off",
                "models on",
                "enable Wan",
                "clear Wan",
                "enable Sn",
                "clear Sn",
                "focus Wan"};
    }
};

TEST_F(DialogueTest, CleanUnitPasses) {
    state.PassCount = 3;
    state.FailCount = 5;
    RunDialogue();
    const std::size_t before = host.ops.size();
    Feed("Booting image at bc050000 ...\r");

    EXPECT_EQ(OpsSince(before), VerdictOps("verdict PASS 0,255,0", "panel 1 pass: 4"));
    EXPECT_EQ(state.StepIndex, -1);
    EXPECT_EQ(state.PassCount, 4);
    EXPECT_EQ(state.FailCount, 5);
    EXPECT_TRUE(session.wan_text().empty());
    EXPECT_TRUE(session.sn_text().empty());
    // The finished unit's log stays on screen, starting with its first chunk.
    EXPECT_TRUE(host.log.starts_with("\r\n\nU-Boot 1.1.3")) << host.log;
    EXPECT_TRUE(host.log.ends_with("Booting image at bc050000 ...\r\n"));
}

TEST_F(DialogueTest, AnyErrorTextFails) {
    for (const std::string errorText : {"WAN MAC地址未扫描\r\n", "\r\n"}) {
        SCOPED_TRACE(errorText);
        const std::int32_t passes = state.PassCount;
        const std::int32_t fails = state.FailCount;
        RunDialogue();
        // An error shown during the run (the fields are the operator's).
        session.AppendErrors(errorText);
        const std::size_t before = host.ops.size();
        Feed("Booting image at bc050000 ...\r");

        EXPECT_EQ(OpsSince(before),
                  VerdictOps("verdict FAIL 255,0,0", "panel 2 fail: " + std::to_string(fails + 1)));
        EXPECT_EQ(state.StepIndex, -1);
        EXPECT_EQ(state.PassCount, passes);
        EXPECT_EQ(state.FailCount, fails + 1);
        EXPECT_EQ(session.errors(), errorText) << "the verdict leaves the error list alone";
    }
}

TEST_F(DialogueTest, PromptsAfterVerdictAreOnlyLogged) {
    RunDialogue();
    Feed("Booting image at bc050000 ...\r");
    const std::size_t before = host.ops.size();
    Feed("Please choose the operation");
    Feed("Booting image at");
    EXPECT_EQ(OpsSince(before), (std::vector<std::string>{"log+ Please choose the operation",
                                                          "log+ Booting image at"}));
    EXPECT_EQ(state.StepIndex, -1);
}

TEST_F(DialogueTest, RowCountComesFromTheScript) {
    // A script with one more row awaits the banner one row later.
    script.PromptList.emplace_back("Extra prompt");
    script.ReplyList.emplace_back("x");
    RunDialogue();
    Feed("Booting image at");
    EXPECT_EQ(state.StepIndex, 14);
    Feed("Extra prompt");
    EXPECT_EQ(host.Sent().back(), "x");
    Feed("Booting image at");
    EXPECT_EQ(state.StepIndex, -1);
    EXPECT_EQ(state.PassCount, 1);
}

}  // namespace
}  // namespace kx::test
