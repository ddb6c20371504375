/*
 * Maps each EventType to its record name and back by scanning one table, and finds an event's
 * field by key.
 */
#include "sim/sim_event.h"

#include <array>

namespace kx::sim {
namespace {

struct EventInfo {
    EventType type;
    std::string_view name;
};

// Both lookups scan this table. A type missing from it would be named "power_on" by the fallback
// in EventName.
constexpr std::array<EventInfo, 13> kEvents = {{
    {EventType::kPowerOn, "power_on"},
    {EventType::kPowerOff, "power_off"},
    {EventType::kInput, "input"},
    {EventType::kIgnored, "ignored"},
    {EventType::kPrompt, "prompt"},
    {EventType::kFetch, "fetch"},
    {EventType::kFlashWrite, "flash_write"},
    {EventType::kSetmac, "setmac"},
    {EventType::kErase, "erase"},
    {EventType::kUnknownCommand, "unknown_command"},
    {EventType::kReset, "reset"},
    {EventType::kBoot, "boot"},
    {EventType::kBricked, "bricked"},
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
        // Exact, case-sensitive match; an unknown name gives nullopt.
        if (info.name == name) return info.type;
    }
    return std::nullopt;
}

const FieldValue* Event::Find(std::string_view key) const {
    for (const auto& [name, value] : fields) {
        // When Add was called twice with one key, the first field wins. The pointer stays valid
        // only while fields is not changed.
        if (name == key) return &value;
    }
    return nullptr;
}

}  // namespace kx::sim
