// The events the simulator records (sim_record.h): what each one is, and the
// name it carries as "type" in the record's JSON. Code matches events by
// EventType; only the record and its readers see the names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kx::sim {

enum class EventType {
    kPowerOn,         // "power_on": power applied, a new unit
    kPowerOff,        // "power_off"
    kInput,           // "input": a key or line the boot loader acted on
    kIgnored,         // "ignored": bytes that did nothing in that state
    kPrompt,          // "prompt": a prompt shown, split or dropped (faults.h)
    kFetch,           // "fetch": a TFTP load and its outcome
    kFlashWrite,      // "flash_write": an image written to flash, or refused
    kSetmac,          // "setmac": the MAC and serial-number command
    kErase,           // "erase": "spi erase" and the flash areas it touched
    kUnknownCommand,  // "unknown_command": a command line the unit does not know
    kReset,           // "reset": the CPU restarted
    kBoot,            // "boot": a kernel image started, or its magic was bad
    kBricked,         // "bricked": reset with no boot loader left in flash
};

// "power_on", "flash_write"...
std::string_view EventName(EventType type);
std::optional<EventType> EventFromName(std::string_view name);

// One value of an event field.
using FieldValue = std::variant<std::string, std::int64_t, bool>;

// Something that happened, for the record: a type and ordered fields.
struct Event {
    EventType type = EventType::kPowerOn;
    std::vector<std::pair<std::string, FieldValue>> fields;

    Event& Add(std::string key, FieldValue value) {
        fields.emplace_back(std::move(key), std::move(value));
        return *this;
    }
    // The field's value, or nothing when absent.
    const FieldValue* Find(std::string_view key) const;
};

}  // namespace kx::sim
