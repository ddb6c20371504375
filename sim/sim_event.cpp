#include "sim_event.h"

#include <array>

namespace kx::sim {
namespace {

struct EventInfo {
    EventType type;
    std::string_view name;
};

constexpr std::array<EventInfo, 13> kEvents = {{
    {EventType::PowerOn, "power_on"},
    {EventType::PowerOff, "power_off"},
    {EventType::Input, "input"},
    {EventType::Ignored, "ignored"},
    {EventType::Prompt, "prompt"},
    {EventType::Fetch, "fetch"},
    {EventType::FlashWrite, "flash_write"},
    {EventType::Setmac, "setmac"},
    {EventType::Erase, "erase"},
    {EventType::UnknownCommand, "unknown_command"},
    {EventType::Reset, "reset"},
    {EventType::Boot, "boot"},
    {EventType::Bricked, "bricked"},
}};

}  // namespace

std::string_view EventName(EventType type) {
    for (const auto& info : kEvents) {
        if (info.type == type) return info.name;
    }
    return kEvents[0].name;
}

std::optional<EventType> EventFromName(std::string_view name) {
    for (const auto& info : kEvents) {
        if (info.name == name) return info.type;
    }
    return std::nullopt;
}

const FieldValue* Event::Find(std::string_view key) const {
    for (const auto& [name, value] : fields) {
        if (name == key) return &value;
    }
    return nullptr;
}

}  // namespace kx::sim
