// The unit session's own rules: the identity as it is entered (the WAN key
// filter, regrouping, completion, the serial number's settling and the
// acceptance), what the port and the reset do to the unit, and the facts the
// verdict reports.
#include <string>
#include <vector>

#include "station/identity_rules.h"
#include "tests/station/session_fixture.h"

namespace kx::test {
namespace {

using Ops = std::vector<std::string>;

TEST(IdentityRules, GroupingLengthsAndKeys) {
    EXPECT_EQ(GroupInPairs("AABBCCDDEEFF"), "AA:BB:CC:DD:EE:FF");
    EXPECT_EQ(GroupInPairs("ABC"), "AB:C");
    EXPECT_EQ(GroupInPairs(""), "");
    // Characters, not bytes, are paired.
    EXPECT_EQ(GroupInPairs("\xc3\xa9"
                           "A\xc3\xa9"),
              "\xc3\xa9"
              "A:\xc3\xa9");
    EXPECT_EQ(Utf16Length("\xc3\xa9"), 1u);
    EXPECT_EQ(Utf16Length("\xf0\x90\x90\xa8"), 2u);  // outside the basic plane: a pair
    EXPECT_TRUE(IsBareWan("00A0C91E6B2F"));
    EXPECT_FALSE(IsBareWan("00:A0C91E6B2"));
    EXPECT_FALSE(IsBareWan("00A0C91E6B2"));
    EXPECT_TRUE(IsCompleteWan("00:A0:C9:1E:6B:2F"));
    EXPECT_FALSE(IsCompleteSn(std::string(18, '7')));
    EXPECT_TRUE(IsCompleteSn(std::string(19, '7')));
    for (const char16_t key : {u'0', u'9', u'a', u'F', u':', char16_t{8}, char16_t{22}}) {
        EXPECT_TRUE(WanKeyAllowed(key)) << static_cast<int>(key);
    }
    for (const char16_t key : {u'g', u'-', u' ', char16_t{13}, char16_t{0xe9}}) {
        EXPECT_FALSE(WanKeyAllowed(key)) << static_cast<int>(key);
    }
}

TEST_F(SessionTest, TwelveBareCharactersAreRegroupedThenCompleteTheField) {
    session.AppendErrors("old error\n");
    host.ops.clear();
    session.WanTextChanged("00A0C91E6B2F");
    EXPECT_EQ(host.ops, (Ops{"set Wan 00:A0:C9:1E:6B:2F", "errors ", "disable Wan", "models off",
                             "focus Sn", "verdict WAITING 0,0,0"}));
    EXPECT_EQ(session.wan_text(), "00:A0:C9:1E:6B:2F");
    EXPECT_EQ(session.errors(), "");
    // The window's field echoes the text it was given: nothing new.
    host.ops.clear();
    session.WanTextChanged("00:A0:C9:1E:6B:2F");
    EXPECT_TRUE(host.ops.empty());
}

TEST_F(SessionTest, SettledSerialNumberIsAcceptedOnlyWhenCompleteWithAWanAndNoError) {
    const struct {
        const char* name;
        std::string wan;
        std::string sn;
        std::string error;
        bool accepted;
        std::string errorsAfter;
        std::string word;  // the status word shown last, if the settling shows one
    } cases[] = {
        {"complete", std::string(kWan), std::string(kSn), "", true, "", "verdict WAITING 0,0,0"},
        {"18 characters", std::string(kWan), std::string(18, '7'), "", false, "", ""},
        {"no WAN", "", std::string(kSn), "", false, "WAN MAC地址未扫描\n", ""},
        {"error standing", "00A0C9", std::string(kSn), "x\n", false, "x\n",
         "verdict ERROR 255,0,0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UnitSession fresh;
        RecordingListener seen;
        fresh.AddListener(seen);
        fresh.Shown();
        fresh.WanTextChanged(c.wan);
        fresh.SnTextChanged(c.sn);
        if (!c.error.empty()) fresh.AppendErrors(c.error);
        seen.ops.clear();
        fresh.SnSettled();
        EXPECT_EQ(fresh.accepted(), c.accepted);
        EXPECT_EQ(fresh.state().StartPending, c.accepted);
        EXPECT_EQ(fresh.state().StepIndex, c.accepted ? 0 : -1);
        EXPECT_EQ(seen.accepted.size(), c.accepted ? 1u : 0u);
        EXPECT_EQ(fresh.errors(), c.errorsAfter);
        if (!c.word.empty()) {
            ASSERT_FALSE(seen.ops.empty());
            EXPECT_EQ(seen.ops.back(), c.word);
        }
    }
}

TEST_F(SessionTest, AcceptedUnitCarriesItsIdentityModelAndPort) {
    session.PortNamed("COM7");
    session.ModelChosen("KX-R818 V2");
    AcceptUnit();
    ASSERT_EQ(host.accepted.size(), 1u);
    EXPECT_EQ(host.accepted[0].wan_mac, kWan);
    EXPECT_EQ(host.accepted[0].serial_number, kSn);
    EXPECT_EQ(host.accepted[0].model, "KX-R818 V2");
    EXPECT_EQ(host.accepted[0].port, "COM7");
}

// Emptying the fields drops the acceptance: a unit accepted while the port
// was closed is programmed, once the port opens, with what the fields then
// hold, and says it was not accepted.
TEST_F(SessionTest, OpeningThePortDropsTheAcceptedIdentity) {
    AcceptUnit();
    session.PortOpened("COM3");
    EXPECT_FALSE(session.accepted());
    EXPECT_EQ(host.withdrawn, 1);
    EXPECT_TRUE(state.StartPending) << "the next chunk still starts a run";
    EXPECT_EQ(state.StepIndex, 0);
    Feed("boot noise");
    EXPECT_FALSE(state.StartPending);
    state.StepIndex = 6;
    Feed("MT7628 # ");
    EXPECT_EQ(host.programmed, (std::vector<std::pair<std::string, std::string>>{{"", ""}}));
    EXPECT_EQ(host.programmedAccepted, std::vector<bool>{false});
}

TEST_F(SessionTest, ResetEndsTheUnitThenEmptiesAndReadiesTheStation) {
    AcceptUnit();
    session.Reset();
    EXPECT_EQ(host.ended, std::vector<UnitEnd>{UnitEnd::kReset});
    EXPECT_EQ(host.withdrawn, 0) << "the unit ended, it was not withdrawn";
    EXPECT_FALSE(session.accepted());
    EXPECT_EQ(host.ops, (Ops{"log clear", "errors ", "verdict WAITING 0,0,0", "models on",
                             "enable Wan", "clear Wan", "enable Sn", "clear Sn", "focus Wan"}));
}

TEST_F(SessionTest, VerdictReportsTheIdentityTheUnitWasProgrammedWith) {
    struct Verdicts : UnitListener {
        std::vector<UnitFacts> facts;
        std::vector<std::string> errors;
        void VerdictGiven(UnitVerdict, const UnitFacts& f, std::string_view e) override {
            facts.push_back(f);
            errors.emplace_back(e);
        }
    } verdicts;
    session.AddListener(verdicts);
    session.PortOpened("COM3");
    Fields("00:11:22:33:44:55", "SN-SHORT");
    state.StepIndex = 6;
    Feed("MT7628 # ");
    session.AppendErrors("first\nsecond\n\n");
    state.StepIndex = static_cast<std::int32_t>(script.PromptList.size());
    Feed("Booting image at");
    ASSERT_EQ(verdicts.facts.size(), 1u);
    EXPECT_EQ(verdicts.facts[0].wan_mac, "00:11:22:33:44:55");
    EXPECT_EQ(verdicts.facts[0].serial_number, "SN-SHORT");
    EXPECT_EQ(verdicts.facts[0].port, "COM3");
    EXPECT_EQ(verdicts.errors[0], "first\nsecond") << "without its last line ends";
    EXPECT_EQ(host.verdicts, std::vector<UnitVerdict>{UnitVerdict::kFail});
    session.RemoveListener(verdicts);
}

// More than a chunk of the link holds is walked whole, none of it lost.
TEST_F(SessionTest, TextLongerThanALinkChunkIsLoggedWhole) {
    const std::string text = std::string(70000, 'x') + "Please choose the operation";
    state.StepIndex = 0;
    Feed(text);
    EXPECT_EQ(host.log, text);
    EXPECT_EQ(host.Sent(), std::vector<std::string>{"9"});
}

}  // namespace
}  // namespace kx::test
