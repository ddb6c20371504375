#include "sim_step.h"

#include <array>

namespace kx::sim {
namespace {

struct PromptInfo {
    PromptId id;
    std::string_view name;
    std::string_view key;
};

constexpr std::array<PromptInfo, 8> kPrompts = {{
    {PromptId::Menu, "menu", "Please choose the operation"},
    {PromptId::Confirm, "confirm", "Are you sure?"},
    {PromptId::DeviceIp, "device-ip", "Input device IP"},
    {PromptId::ServerIp, "server-ip", "Input server IP"},
    {PromptId::UbootFile, "uboot-file", "Input Uboot filename"},
    {PromptId::KernelFile, "kernel-file", "Input Linux Kernel filename"},
    {PromptId::Cli, "cli", "MT7628 #"},
    {PromptId::BootBanner, "boot-banner", "Booting image at"},
}};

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

std::optional<PromptId> PromptFromName(std::string_view name) {
    for (const auto& info : kPrompts) {
        if (info.name == name) return info.id;
    }
    return std::nullopt;
}

std::string_view ImageName(ImageKind kind) {
    return kind == ImageKind::BootLoader ? "uboot" : "firmware";
}

Step Step::Write(std::string_view text) {
    Step step;
    step.kind = Kind::Write;
    step.text = text;
    return step;
}

Step Step::Prompt(PromptId id, std::string text) {
    Step step;
    step.kind = Kind::Prompt;
    step.prompt = id;
    step.text = std::move(text);
    return step;
}

Step Step::Pause(int ms) {
    Step step;
    step.kind = Kind::Pause;
    step.pause_ms = ms;
    return step;
}

Step Step::FixedPause(int ms) {
    Step step = Pause(ms);
    step.fixed = true;
    return step;
}

Step Step::Fetch(FetchRequest request) {
    Step step;
    step.kind = Kind::Fetch;
    step.fetch = std::move(request);
    return step;
}

Step Step::Record(Event event) {
    Step step;
    step.kind = Kind::Record;
    step.event = std::move(event);
    return step;
}

}  // namespace kx::sim
