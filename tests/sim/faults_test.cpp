/*
 * Checks the fault injector that sits in front of prompt output. It covers parsing of prompt and
 * fetch rules, splitting or dropping a chosen showing of a prompt, garbage and noise written ahead
 * of it, and failing a chosen load. ShowPrompt takes one prompt step and returns the writes and
 * pauses it becomes, ending with a record step. FailFetch is asked once per load and keeps a count
 * for each image kind.
 */
#include "sim/faults.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kx::sim {
namespace {

// A rule is a prompt key with an optional @count. No count means the first showing and @all is
// stored as 0. An explicit count must be a positive number, and the key must be known and
// non-empty.
TEST(Faults, PromptRules) {
    struct Case {
        const char* text;
        bool ok;
        PromptId prompt;
        int showing;
    };
    const std::vector<Case> cases = {
        {"menu", true, PromptId::kMenu, 1},
        {"cli@3", true, PromptId::kCli, 3},
        {"boot-banner@all", true, PromptId::kBootBanner, 0},
        {"kernel-file", true, PromptId::kKernelFile, 1},
        {"nope", false, PromptId::kMenu, 0},
        {"menu@0", false, PromptId::kMenu, 0},
        {"menu@x", false, PromptId::kMenu, 0},
        {"menu@", false, PromptId::kMenu, 0},
        {"@2", false, PromptId::kMenu, 0},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto rule = ParsePromptRule(c.text, &error);
        ASSERT_EQ(rule.has_value(), c.ok) << c.text;
        if (!rule) {
            // Every refused rule must leave an error message.
            EXPECT_FALSE(error.empty()) << c.text;
            continue;
        }
        EXPECT_EQ(rule->prompt, c.prompt) << c.text;
        EXPECT_EQ(rule->showing, c.showing) << c.text;
    }
    // A fetch rule names an image, and kernel is not one of them; these calls pass a null error
    // pointer.
    EXPECT_TRUE(ParseFetchRule("firmware@2", nullptr));
    EXPECT_FALSE(ParseFetchRule("kernel", nullptr));
}

// The prompt used throughout; its text starts with a tab, like the boot loader's file prompt.
const Step kPrompt = Step::Prompt(PromptId::kUbootFile, "\tInput Uboot filename (uboot.bin) ==:");

std::vector<std::string> Writes(const Steps& steps) {
    std::vector<std::string> writes;
    for (const auto& step : steps) {
        if (step.kind == Step::Kind::kWrite) writes.push_back(step.text);
    }
    return writes;
}

// The record step that ShowPrompt returns comes last in its output.
const Event& PromptEvent(const Steps& steps) {
    return steps.back().event;
}

// Unlike the other test file's Flag, this dereferences without a check, so the key must be
// present.
bool Flag(const Event& event, const char* key) {
    return std::get<bool>(*event.Find(key));
}

// Only the second showing is split; the first passes through as one write.
TEST(Faults, SplitPromptComesInTwoWritesWithAGap) {
    FaultPlan plan;
    plan.split.push_back({PromptId::kUbootFile, 2});
    plan.split_gap_ms = 250;
    FaultInjector faults(plan);

    const Steps first = faults.ShowPrompt(kPrompt);
    EXPECT_EQ(Writes(first), std::vector<std::string>{kPrompt.text});
    EXPECT_FALSE(Flag(PromptEvent(first), "split"));

    const Steps second = faults.ShowPrompt(kPrompt);
    ASSERT_EQ(second.size(), 4U);
    const auto writes = Writes(second);
    ASSERT_EQ(writes.size(), 2U);
    EXPECT_EQ(writes[0] + writes[1], kPrompt.text);
    // Neither piece may contain the whole prompt key, so the split falls inside the key and a
    // reader sees it only once both writes are joined.
    for (const auto& part : writes)
        EXPECT_EQ(part.find(PromptKey(PromptId::kUbootFile)), std::string::npos) << part;
    // The pause sits between the two writes and carries the planned 250 ms.
    EXPECT_EQ(second[1].kind, Step::Kind::kPause);
    EXPECT_TRUE(second[1].fixed);
    EXPECT_EQ(second[1].pause_ms, 250);
    EXPECT_TRUE(Flag(PromptEvent(second), "split"));
    EXPECT_EQ(std::get<std::int64_t>(*PromptEvent(second).Find("showing")), 2);
}

// A drop rule with showing 0 drops every showing, and prompts with other ids are unaffected.
TEST(Faults, DroppedPromptIsNeverPrinted) {
    FaultPlan plan;
    plan.drop.push_back({PromptId::kUbootFile, 0});
    FaultInjector faults(plan);
    for (int i = 0; i < 2; ++i) {
        const Steps out = faults.ShowPrompt(kPrompt);
        EXPECT_TRUE(Writes(out).empty());
        EXPECT_TRUE(Flag(PromptEvent(out), "dropped"));
    }
    EXPECT_EQ(Writes(faults.ShowPrompt(Step::Prompt(PromptId::kMenu, "menu"))).size(), 1U);
}

// Garbage comes first and contains a NUL byte, then 50 noise lines arrive as a single write of at
// least 1500 bytes without the prompt key, and the prompt itself comes last, unchanged.
TEST(Faults, GarbageAndNoiseComeBeforeThePrompt) {
    FaultPlan plan;
    plan.garbage = true;
    plan.noise_lines = 50;
    FaultInjector faults(plan);
    const auto writes = Writes(faults.ShowPrompt(kPrompt));
    ASSERT_EQ(writes.size(), 3U);
    EXPECT_NE(writes[0].find('\0'), std::string::npos);
    EXPECT_GE(writes[1].size(), 50U * 30U);  // one long fast stream
    EXPECT_EQ(writes[1].find(PromptKey(PromptId::kUbootFile)), std::string::npos);
    EXPECT_EQ(writes[2], kPrompt.text);

    // A second injector built from the same plan, and so the same seed, produces identical
    // garbage.
    FaultInjector same_seed(plan);
    EXPECT_EQ(Writes(same_seed.ShowPrompt(kPrompt))[0], writes[0]);
}

// firmware@2 fails only the second firmware load. Boot loader loads do not advance that count, and
// the third firmware load succeeds again.
TEST(Faults, FailFetchCountsLoadsPerImage) {
    FaultPlan plan;
    plan.fail_fetch.push_back({ImageKind::kFirmware, 2});
    FaultInjector faults(plan);
    EXPECT_FALSE(faults.FailFetch(ImageKind::kBootLoader));
    EXPECT_FALSE(faults.FailFetch(ImageKind::kFirmware));
    EXPECT_FALSE(faults.FailFetch(ImageKind::kBootLoader));
    EXPECT_TRUE(faults.FailFetch(ImageKind::kFirmware));
    EXPECT_FALSE(faults.FailFetch(ImageKind::kFirmware));
}

}  // namespace
}  // namespace kx::sim
