// Faults a simulated unit can be told to show, so that the station's
// handling of a misbehaving console can be tried:
//   split   a prompt printed in two writes with a silent gap between them
//           (longer than the station's 100 ms chunk gap), so it arrives in
//           two chunks, neither holding the whole prompt;
//   drop    a prompt never printed (the boot loader still waits for its answer);
//   garbage a burst of random bytes, NULs among them, before every prompt;
//   noise   lines of console chatter in one fast stream before every prompt,
//           so that the station's 2048-byte chunks cut wherever they fall;
//   fail-fetch  a TFTP load that gets no answer, as with the cable pulled.
// Prompt rules name a prompt and which of its showings (counted over the
// simulator's whole life) they hit: "uboot-file" (the first), "menu@3",
// "cli@all".
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sim_step.h"

namespace kx::sim {

struct PromptRule {
    PromptId prompt = PromptId::kMenu;
    int showing = 1;  // 1-based; 0 means every showing
};

struct FetchRule {
    ImageKind image = ImageKind::kBootLoader;
    int fetch = 1;  // 1-based count of that image's loads; 0 means every one
};

struct FaultPlan {
    std::vector<PromptRule> split;
    std::vector<PromptRule> drop;
    std::vector<FetchRule> fail_fetch;
    int split_gap_ms = 300;
    bool garbage = false;
    int noise_lines = 0;
    std::uint32_t seed = 1;
};

// "NAME" or "NAME@N" or "NAME@all", NAME a prompt name (PromptName).
std::optional<PromptRule> ParsePromptRule(std::string_view text, std::string* error);
// "uboot" or "firmware", optionally "@N" or "@all".
std::optional<FetchRule> ParseFetchRule(std::string_view text, std::string* error);

class FaultInjector {
  public:
    explicit FaultInjector(FaultPlan plan);

    // What the unit prints for one Prompt step: writes, gaps and a Prompt
    // event that says how it was shown.
    Steps ShowPrompt(const Step& prompt);
    // Whether this load of the image is to get no answer.
    bool FailFetch(ImageKind image);

  private:
    std::string Garbage();

    FaultPlan plan_;
    std::vector<int> showings_;  // per PromptId
    int uboot_fetches_ = 0;
    int firmware_fetches_ = 0;
    std::uint64_t noise_line_ = 0;
    std::mt19937 random_;
};

}  // namespace kx::sim
