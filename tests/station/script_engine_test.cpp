// Single chunks at a given row: which prompt is answered, with what, and how
// the chunk is logged.
#include <ostream>
#include <string>
#include <vector>

#include "tests/station/session_fixture.h"

namespace kx::test {
namespace {

using namespace std::string_literals;
using Ops = std::vector<std::string>;

// One case is a row, one chunk, the exact sends expected and the row after; name labels the test.
struct ChunkCase {
    const char* name;
    std::int32_t stepBefore;
    std::string chunk;
    std::vector<std::string> sent;
    std::int32_t stepAfter;
};

// Test names and failure messages show the case's name, not its bytes.
void PrintTo(const ChunkCase& c, std::ostream* os) {
    *os << c.name;
}

class ChunkAtRow : public SessionTest, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(ChunkAtRow, AnswersOnlyTheAwaitedRow) {
    const ChunkCase& c = GetParam();
    // The fields are filled so that row 6's command is composed from kWan and kSn.
    Fields(kWan, kSn);
    state.StepIndex = c.stepBefore;
    Feed(c.chunk);
    EXPECT_EQ(host.Sent(), c.sent);
    EXPECT_EQ(state.StepIndex, c.stepAfter);
    // None of these rows starts a delay or gives a verdict.
    EXPECT_FALSE(host.delayPending);
    EXPECT_EQ(state.PassCount + state.FailCount, 0);
}

// These cases show that matching is case-sensitive and finds a prompt anywhere in the chunk, and
// that only the awaited row is answered. A chunk advances at most one row even when it holds a
// second prompt. A NUL inside a prompt breaks the match, while NUL and 8-bit bytes around it do
// not.
const ChunkCase kChunkCases[] = {
    {"menu_at_row0", 0, "Please choose the operation", {"9"}, 1},
    {"menu_at_row5", 5, "Please choose the operation", {"4"}, 6},
    {"menu_at_row9", 9, "Please choose the operation", {"2"}, 10},
    {"menu_at_row1", 1, "Please choose the operation", {}, 1},
    {"menu_when_idle", -1, "Please choose the operation", {}, -1},
    {"menu_lower_case", 0, "please choose the operation", {}, 0},
    {"prompt_amid_text", 1, "xx\r\nAre you sure?yy", {"y"}, 2},
    {"server_ip_at_row11", 11, "Input server IP", {}, 11},
    {"device_ip_at_row11", 11, "Input device IP", {"\r"}, 12},
    {"two_prompts_one_chunk", 3, "Input server IP ==:\r\nInput Uboot filename", {"\r"}, 4},
    {"same_prompt_twice",
     6,
     "MT7628 # \r\nMT7628 # ",
     {"setmac 00:11:22:AA:BB:CC \"KXR818V2A2612000001\" 61803398\r"},
     7},
    {"erase_row", 7, "MT7628 # ", {"spi erase 0x30000 10000\r"}, 8},
    {"reset_row", 8, "MT7628 # ", {"reset\r"}, 9},
    {"prompt_at_row13", 13, "Input Linux Kernel filename", {"firmware.img\r"}, 14},
    {"row13_and_banner",
     13,
     "Input Linux Kernel filename\r\nBooting image at",
     {"firmware.img\r"},
     14},
    {"banner_too_early", 5, "Booting image at bc050000", {}, 5},
    {"awaiting_banner", 14, "Please choose the operation", {}, 14},
    {"prompt_cut_by_nul", 0, "Please choose\0 the operation"s, {}, 0},
    {"nul_and_8bit_around_prompt", 0, "\0\xff\x80Please choose the operation\xfe\0"s, {"9"}, 1},
};

// Each generated test is named after its case's name.
INSTANTIATE_TEST_SUITE_P(Rows, ChunkAtRow, ::testing::ValuesIn(kChunkCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, PromptSplitAcrossChunksWaits) {
    state.StepIndex = 0;
    Feed("Please choose ");
    Feed("the operation");
    EXPECT_TRUE(host.Sent().empty());
    EXPECT_EQ(state.StepIndex, 0);
    // Each chunk is matched on its own, so a prompt split across two chunks is not joined; a whole
    // prompt in a later chunk is answered.
    Feed("Please choose the operation");
    EXPECT_EQ(host.Sent(), (std::vector<std::string>{"9"}));
}

TEST_F(SessionTest, BannerInSameChunkAsRow13NeedsALaterChunk) {
    state.StepIndex = 13;
    Feed("Input Linux Kernel filename\r\nBooting image at");
    EXPECT_EQ(state.StepIndex, 14);
    EXPECT_EQ(state.PassCount, 0);
    Feed("Booting image at");
    EXPECT_EQ(state.StepIndex, -1);
    EXPECT_EQ(state.PassCount, 1);
}

TEST_F(SessionTest, RunStartsOnFirstChunkAndAnswersRow0) {
    host.log = "old text";
    AcceptUnit();
    Feed("Please choose the operation\r");
    const std::string logged = "Please choose the operation\r\n";
    // The first chunk after acceptance is appended and then replaces the old log. The clock is set
    // to one second and started, and only then is row 0 answered.
    EXPECT_EQ(host.ops, (Ops{"log+ " + logged, "log= " + logged, "panel 0 time:0:00:01", "clock on",
                             "send 9"}));
    EXPECT_EQ(host.log, logged);
    EXPECT_EQ(state.ElapsedTime, 1.0 / 86400.0);
    EXPECT_FALSE(state.StartPending);
    EXPECT_EQ(state.StepIndex, 1);
}

TEST_F(SessionTest, RunStartsWithoutPromptAndStaysAtRow0) {
    AcceptUnit();
    Feed("random boot noise");
    EXPECT_EQ(host.ops, (Ops{"log+ random boot noise", "log= random boot noise",
                             "panel 0 time:0:00:01", "clock on"}));
    EXPECT_FALSE(state.StartPending);
    EXPECT_EQ(state.StepIndex, 0);
}

TEST_F(SessionTest, RefusedSendStillCountsAsAnswered) {
    host.refuseSends = true;
    state.StepIndex = 0;
    Feed("Please choose the operation");
    // A refused send still advances the row.
    EXPECT_EQ(state.StepIndex, 1);
}

struct LineEndCase {
    std::string in;
    std::string logged;
};

void PrintTo(const LineEndCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.in);
}

class LineEnds : public SessionTest, public ::testing::WithParamInterface<LineEndCase> {};

TEST_P(LineEnds, EveryCarriageReturnGainsALineFeed) {
    Feed(GetParam().in);
    // Conversion is per carriage return: "\r\n" becomes "\r\n\n", and a lone "\n" is left as it
    // is.
    EXPECT_EQ(state.RxChunk, GetParam().logged);
    EXPECT_EQ(host.ops, (Ops{"log+ " + GetParam().logged}));
    EXPECT_EQ(host.log, GetParam().logged);
}

INSTANTIATE_TEST_SUITE_P(Conversion, LineEnds,
                         // A CR LF pair gains a second line feed: the rule is per
                         // carriage return, whatever follows it.
                         ::testing::Values(LineEndCase{"a\r\nb", "a\r\n\nb"},
                                           LineEndCase{"\r", "\r\n"}, LineEndCase{"\n", "\n"},
                                           LineEndCase{"\r\r", "\r\n\r\n"},
                                           LineEndCase{"\n\r", "\n\r\n"},
                                           LineEndCase{"no line end", "no line end"}));

TEST_F(SessionTest, EveryByteValueIsKept) {
    std::string all;
    std::string expected;
    for (int value = 0; value < 256; ++value) {
        all += static_cast<char>(value);
        expected += static_cast<char>(value);
        if (value == '\r') {
            expected += '\n';
        }
    }
    // Feeding all 256 byte values twice shows that RxChunk holds only the latest converted chunk,
    // while the log holds both.
    Feed(all);
    Feed(all);
    EXPECT_EQ(state.RxChunk, expected);
    EXPECT_EQ(host.log, expected + expected);
}

TEST_F(SessionTest, LogAppendsInArrivalOrder) {
    Feed("one\r");
    Feed("two");
    EXPECT_EQ(host.log, "one\r\ntwo");
}

}  // namespace
}  // namespace kx::test
