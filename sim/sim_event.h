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
    PowerOn,         // "power_on": power applied, a new unit
    PowerOff,        // "power_off"
    Input,           // "input": a key or line the boot loader acted on
    Ignored,         // "ignored": bytes that did nothing in that state
    Prompt,          // "prompt": a prompt shown, split or dropped (faults.h)
    Fetch,           // "fetch": a TFTP load and its outcome
    FlashWrite,      // "flash_write": an image written to flash, or refused
    Setmac,          // "setmac": the MAC and serial-number command
    Erase,           // "erase": "spi erase" and the flash areas it touched
    UnknownCommand,  // "unknown_command": a command line the unit does not know
    Reset,           // "reset": the CPU restarted
    Boot,            // "boot": a kernel image started, or its magic was bad
    Bricked,         // "bricked": reset with no boot loader left in flash
};

// "power_on", "flash_write"...
std::string_view EventName(EventType type);
std::optional<EventType> EventFromName(std::string_view name);

// One value of an event field.
using FieldValue = std::variant<std::string, std::int64_t, bool>;

// Something that happened, for the record: a type and ordered fields.
struct Event {
    EventType type = EventType::PowerOn;
    std::vector<std::pair<std::string, FieldValue>> fields;

    Event& Add(std::string key, FieldValue value) {
        fields.emplace_back(std::move(key), std::move(value));
        return *this;
    }
    // The field's value, or nothing when absent.
    const FieldValue* Find(std::string_view key) const;
};

}  // namespace kx::sim
