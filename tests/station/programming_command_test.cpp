// Row 6: the programming command is composed from the entry fields as they
// stand when the prompt arrives; fields that would change the command are
// refused.
#include "station/programming_command.h"

#include <ostream>
#include <string>
#include <vector>

#include "tests/station/session_fixture.h"

namespace kx::test {
namespace {

using namespace std::string_literals;

struct FieldsCase {
    const char* name;
    std::string wan;
    std::string sn;
    std::string sent;
};

void PrintTo(const FieldsCase& c, std::ostream* os) {
    *os << c.name;
}

class ProgrammingRow : public SessionTest, public ::testing::WithParamInterface<FieldsCase> {};

TEST_P(ProgrammingRow, SendsCommandBuiltFromFields) {
    Fields(GetParam().wan, GetParam().sn);
    state.StepIndex = 6;
    Feed("MT7628 # ");
    EXPECT_EQ(host.Sent(), (std::vector<std::string>{GetParam().sent}));
    const std::string sent = GetParam().sent;
    const std::string wan = sent.substr(7, sent.find(' ', 7) - 7);
    EXPECT_EQ(host.programmed,
              (std::vector<std::pair<std::string, std::string>>{{wan, GetParam().sn}}));
    // Nobody scanned: the command carries the fields as they stand.
    EXPECT_EQ(host.programmedAccepted, std::vector<bool>{false});
    EXPECT_EQ(state.StepIndex, 7);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ProgrammingRow,
    ::testing::Values(
        FieldsCase{"scanned", "00:11:22:AA:BB:CC", "KXR818V2A2612000001",
                   "setmac 00:11:22:AA:BB:CC \"KXR818V2A2612000001\" 61803398\r"},
        FieldsCase{"both_empty", "", "", "setmac  \"\" 61803398\r"},
        FieldsCase{"wan_empty", "", "SN-0001", "setmac  \"SN-0001\" 61803398\r"},
        // Twelve bare characters are regrouped as they are entered.
        FieldsCase{"sn_empty", "001122AABBCC", "", "setmac 00:11:22:AA:BB:CC \"\" 61803398\r"},
        FieldsCase{"short_wan", "00:11", "A.B_C/D+E", "setmac 00:11 \"A.B_C/D+E\" 61803398\r"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, FieldsAreReadWhenThePromptArrives) {
    Fields("first", "");
    state.StepIndex = 6;
    Fields("AA:BB", "SECOND");
    Feed("MT7628 # ");
    EXPECT_EQ(host.Sent(), (std::vector<std::string>{"setmac AA:BB \"SECOND\" 61803398\r"}));
}

class UnsafeField : public SessionTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(UnsafeField, IsNeverTypedIntoTheBootLoader) {
    for (const bool inWan : {true, false}) {
        SCOPED_TRACE(inWan ? "in WAN" : "in SN");
        Fields(inWan ? GetParam() : std::string(kWan), inWan ? std::string(kSn) : GetParam());
        host.ops.clear();
        state.StepIndex = 6;
        Feed("MT7628 # ");
        EXPECT_EQ(host.ops, (std::vector<std::string>{"log+ MT7628 # ",
                                                      "log+ " + std::string(kUnsafeFieldsLogLine),
                                                      "verdict ERROR 255,0,0"}));
        EXPECT_EQ(state.StepIndex, 6);
    }
}

INSTANTIATE_TEST_SUITE_P(Characters, UnsafeField,
                         ::testing::Values("SN\" ; reset ; \"x"s, "SN;reset"s, "SN 1"s, "SN\r"s,
                                           "SN\n"s, "SN\0"s, "SN\x03"s, "SN\x7f"s, "SN\xc3\xa9"s,
                                           "$(bootcmd)"s, "a'b"s, "a\\b"s, "#x"s, "a`b`"s,
                                           "SN\t1"s));

// What U-Boot's hush shell reads as more than a plain word: list and pipe
// operators, redirections, groups, expansions, quotes, escapes, blanks and
// line ends, comments, globs, negation and assignment. The WAN address goes
// into the command unquoted, so any of these would change what the boot
// loader runs; inside the serial number's double quotes only the expansions,
// quotes, escapes and line ends still count.
struct ShellCase {
    const char* what;
    std::string text;
};

const ShellCase kUnquotedShellSyntax[] = {
    {"and list", "00&&reset"},
    {"or list", "00||reset"},
    {"background", "00&reset"},
    {"pipe", "00|reset"},
    {"sequence", "00;reset"},
    {"redirect out", "00>x"},
    {"redirect in", "00<x"},
    {"subshell", "(reset)"},
    {"group", "{reset;}"},
    {"braced variable", "${bootcmd}"},
    {"variable", "$bootcmd"},
    {"command substitution", "`reset`"},
    {"single quotes", "'00'"},
    {"double quotes", "\"00\""},
    {"escape", "00\\;reset"},
    {"blank", "00 11"},
    {"tab", "00\t11"},
    {"line feed", "00\nreset"},
    {"carriage return", "00\rreset"},
    {"comment", "#00"},
    {"glob star", "00*"},
    {"glob question", "00?"},
    {"glob class", "[0]0"},
    {"negation", "!00"},
    {"assignment", "a=b"},
    {"not hexadecimal", "00:11:22:AA:BB:GG"},
    {"dashes", "00-11-22"},
    {"8-bit", "\xef\xbc\xa1"},
};

const ShellCase kQuotedShellSyntax[] = {
    {"variable", "SN$bootcmd"},
    {"braced variable", "SN${bootcmd}"},
    {"command substitution", "SN`x`"},
    {"double quote", "SN\";reset;\""},
    {"escape", "SN\\\"x"},
    {"line feed", "SN\nreset"},
    {"carriage return", "SN\rreset"},
};

TEST_F(SessionTest, ShellSyntaxInEitherFieldIsNeverTyped) {
    const auto refused = [&](const std::string& wan, const std::string& sn) {
        Fields(wan, sn);
        host.ops.clear();
        state.StepIndex = 6;
        Feed("MT7628 # ");
        EXPECT_EQ(host.ops, (std::vector<std::string>{"log+ MT7628 # ",
                                                      "log+ " + std::string(kUnsafeFieldsLogLine),
                                                      "verdict ERROR 255,0,0"}));
        EXPECT_EQ(state.StepIndex, 6);
        EXPECT_TRUE(host.programmed.empty());
    };
    for (const ShellCase& c : kUnquotedShellSyntax) {
        SCOPED_TRACE(std::string("WAN: ") + c.what);
        refused(c.text, std::string(kSn));
    }
    for (const ShellCase& c : kQuotedShellSyntax) {
        SCOPED_TRACE(std::string("serial number: ") + c.what);
        refused(std::string(kWan), c.text);
    }
}

TEST(IsSafeWanField, TakesHexadecimalDigitsAndColonsOnly) {
    for (const char* wan : {"", "00:A0:C9:1E:6B:2F", "00a0c91e6b2f", "0123456789abcdefABCDEF:"}) {
        EXPECT_TRUE(IsSafeWanField(wan)) << wan;
    }
    for (const ShellCase& c : kUnquotedShellSyntax) EXPECT_FALSE(IsSafeWanField(c.text)) << c.what;
}

TEST(IsSafeCommandField, AcceptsEveryOtherPrintableCharacter) {
    std::string printable;
    for (char c = '!'; c <= '~'; ++c) {
        if (std::string_view("\"'\\;$#`").find(c) == std::string_view::npos) {
            printable += c;
        }
    }
    EXPECT_TRUE(IsSafeCommandField(printable));
    EXPECT_TRUE(IsSafeCommandField(""));
}

}  // namespace
}  // namespace kx::test
