/*
 * Maps each PromptId to its record name and to the text a station matches on through one table,
 * and builds the Step variants the boot loader returns. Each builder sets the kind and only the
 * fields that kind uses.
 */
#include "sim/sim_step.h"

#include <array>

namespace kx::sim {
namespace {

struct PromptInfo {
    PromptId id;
    std::string_view name;
    std::string_view key;
};

constexpr std::array<PromptInfo, 8> kPrompts = {{
    {PromptId::kMenu, "menu", "Please choose the operation"},
    {PromptId::kConfirm, "confirm", "Are you sure?"},
    {PromptId::kDeviceIp, "device-ip", "Input device IP"},
    {PromptId::kServerIp, "server-ip", "Input server IP"},
    {PromptId::kUbootFile, "uboot-file", "Input Uboot filename"},
    {PromptId::kKernelFile, "kernel-file", "Input Linux Kernel filename"},
    {PromptId::kCli, "cli", "MT7628 #"},
    {PromptId::kBootBanner, "boot-banner", "Booting image at"},
}};

// Linear search through the table; an id missing from the table falls back to the first entry.
const PromptInfo& Info(PromptId id) {
    for (const auto& info : kPrompts) {
        if (info.id == id) return info;
    }
    return kPrompts[0];
}

}  // namespace

std::string_view PromptName(PromptId id) {
    return Info(id).name;
}

std::string_view PromptKey(PromptId id) {
    return Info(id).key;
}

// Reverse lookup by the name used on the command line and in the record; an unknown name gives
// nullopt.
std::optional<PromptId> PromptFromName(std::string_view name) {
    for (const auto& info : kPrompts) {
        if (info.name == name) return info.id;
    }
    return std::nullopt;
}

std::string_view ImageName(ImageKind kind) {
    return kind == ImageKind::kBootLoader ? "uboot" : "firmware";
}

Step Step::Write(std::string_view text) {
    Step step;
    step.kind = Kind::kWrite;
    step.text = text;
    return step;
}

Step Step::Prompt(PromptId id, std::string text) {
    Step step;
    step.kind = Kind::kPrompt;
    step.prompt = id;
    step.text = std::move(text);
    return step;
}

Step Step::Pause(int ms) {
    Step step;
    step.kind = Kind::kPause;
    step.pause_ms = ms;
    return step;
}

Step Step::FixedPause(int ms) {
    // Same as Pause, but marked fixed so the runner waits pause_ms unscaled.
    Step step = Pause(ms);
    step.fixed = true;
    return step;
}

Step Step::Fetch(FetchRequest request) {
    Step step;
    step.kind = Kind::kFetch;
    step.fetch = std::move(request);
    return step;
}

Step Step::Record(Event event) {
    Step step;
    step.kind = Kind::kRecord;
    step.event = std::move(event);
    return step;
}

}  // namespace kx::sim
