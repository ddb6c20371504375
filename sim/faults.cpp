/*
 * Parses fault rules written as NAME@WHICH and applies a FaultPlan to the console stream.
 * ShowPrompt turns each prompt step into the writes that reach the terminal, optionally preceded
 * by random garbage and numbered noise lines and either split by a pause or dropped, then records
 * what it did. Per-prompt and per-image counters let a rule pick the nth showing or fetch, or all
 * of them. The counters only grow, so one injector follows one run. Garbage draws from random_,
 * seeded from the plan, so the same seed yields the same bytes.
 */
#include "sim/faults.h"

#include <charconv>

#include "sim/boot_texts.h"

namespace kx::sim {
namespace {

// Size of showings_, which ShowPrompt indexes by a prompt id's numeric value, so every id must be
// below it.
constexpr std::size_t kPromptCount = 8;

// Splits "NAME@WHICH" and parses WHICH (absent: 1; "all": 0).
bool SplitRule(std::string_view text, std::string_view& name, int& which, std::string* error) {
    // With no '@', the rule names the first occurrence. "menu@3" gives name menu and 3. "menu@0",
    // "menu@-1" and "menu@3x" fail, the last because from_chars stops before the end.
    name = text;
    which = 1;
    const auto at = text.find('@');
    if (at == std::string_view::npos) return true;
    name = text.substr(0, at);
    const std::string_view count = text.substr(at + 1);
    if (count == "all") {
        which = 0;
        return true;
    }
    const auto* end = count.data() + count.size();
    auto [ptr, ec] = std::from_chars(count.data(), end, which);
    if (ec != std::errc() || ptr != end || which < 1) {
        if (error != nullptr)
            *error = "'" + std::string(count) + "' is not a positive count or 'all'";
        return false;
    }
    return true;
}

// A rule of 0 matches every count; any other value matches exactly one occurrence, counted from 1.
bool Hits(int rule, int count) {
    return rule == 0 || rule == count;
}

}  // namespace

// On failure the error string, when one is passed, names the bad part, and no rule is returned.
std::optional<PromptRule> ParsePromptRule(std::string_view text, std::string* error) {
    std::string_view name;
    PromptRule rule;
    if (!SplitRule(text, name, rule.showing, error)) return std::nullopt;
    const auto id = PromptFromName(name);
    if (!id) {
        if (error != nullptr) {
            *error = "unknown prompt '" + std::string(name) +
                     "' (menu, confirm, device-ip, server-ip, uboot-file, kernel-file, cli, "
                     "boot-banner)";
        }
        return std::nullopt;
    }
    rule.prompt = *id;
    return rule;
}

std::optional<FetchRule> ParseFetchRule(std::string_view text, std::string* error) {
    std::string_view name;
    FetchRule rule;
    if (!SplitRule(text, name, rule.fetch, error)) return std::nullopt;
    if (name == ImageName(ImageKind::kBootLoader)) {
        rule.image = ImageKind::kBootLoader;
    } else if (name == ImageName(ImageKind::kFirmware)) {
        rule.image = ImageKind::kFirmware;
    } else {
        if (error != nullptr)
            *error = "unknown image '" + std::string(name) + "' (uboot or firmware)";
        return std::nullopt;
    }
    return rule;
}

FaultInjector::FaultInjector(FaultPlan plan)
    : plan_(std::move(plan)), showings_(kPromptCount, 0), random_(plan_.seed) {}

// The length is 8 to 24 bytes. Byte 0 stays NUL because the loop starts at 1, and the middle byte,
// at index 4 or more, is then forced to NUL. So every burst has two NULs even if no random byte is
// zero.
std::string FaultInjector::Garbage() {
    std::uniform_int_distribution<int> length(8, 24);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(static_cast<std::size_t>(length(random_)), '\0');
    for (std::size_t i = 1; i < bytes.size(); ++i) bytes[i] = static_cast<char>(byte(random_));
    bytes[bytes.size() / 2] = '\0';  // at least two NULs in every burst
    return bytes;
}

Steps FaultInjector::ShowPrompt(const Step& prompt) {
    // The pre-increment makes the first showing 1, matching Hits. A rule for a fixed showing
    // therefore fires only once.
    const int showing = ++showings_[static_cast<std::size_t>(prompt.prompt)];
    bool split = false;
    bool dropped = false;
    for (const auto& rule : plan_.split)
        split = split || (rule.prompt == prompt.prompt && Hits(rule.showing, showing));
    for (const auto& rule : plan_.drop)
        dropped = dropped || (rule.prompt == prompt.prompt && Hits(rule.showing, showing));

    Steps out;
    if (plan_.garbage) out.push_back(Step::Write(Garbage()));
    if (plan_.noise_lines > 0) {
        std::string noise;
        for (int i = 0; i < plan_.noise_lines; ++i) noise += NoiseLine(noise_line_++);
        out.push_back(Step::Write(noise));
    }
    // Dropping wins over splitting: none of the prompt text is written, and the event reports
    // split as false.
    if (dropped) {
        split = false;
    } else if (split) {
        // The cut falls in the middle of the prompt's key when the text contains it, else in the
        // middle of the text. A 4-character key found at offset 10 gives a cut at 12.
        const auto key = PromptKey(prompt.prompt);
        const auto found = prompt.text.find(key);
        const auto cut =
            found == std::string::npos ? prompt.text.size() / 2 : found + key.size() / 2;
        out.push_back(Step::Write(prompt.text.substr(0, cut)));
        out.push_back(Step::FixedPause(plan_.split_gap_ms));
        out.push_back(Step::Write(prompt.text.substr(cut)));
    } else {
        out.push_back(Step::Write(prompt.text));
    }
    out.push_back(Step::Record(Event{EventType::kPrompt, {}}
                                   .Add("prompt", std::string(PromptName(prompt.prompt)))
                                   .Add("showing", static_cast<std::int64_t>(showing))
                                   .Add("split", split)
                                   .Add("dropped", dropped)));
    return out;
}

bool FaultInjector::FailFetch(ImageKind image) {
    // Each image kind counts its own fetches, so the second firmware fetch is count 2 however many
    // boot-loader fetches came between.
    const int count = image == ImageKind::kBootLoader ? ++uboot_fetches_ : ++firmware_fetches_;
    bool fail = false;
    for (const auto& rule : plan_.fail_fetch)
        fail = fail || (rule.image == image && Hits(rule.fetch, count));
    return fail;
}

}  // namespace kx::sim
