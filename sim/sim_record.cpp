/*
 * Builds the simulator's JSON record by hand. Add stamps each event with its time and power-on
 * number, keeps the serialised object in events_, and folds the event into the last power-on's
 * Summary through Summarise. ToJson assembles the info fields, the summaries and the event list
 * into one text. Save writes that text to a temporary file and renames it over the target. Values
 * are stored already serialised, so ToJson only joins strings. Events before the first power-on
 * are listed under power_on 0 and summarised nowhere.
 */
#include "sim/sim_record.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <system_error>

namespace kx::sim {
namespace {

// Strings are escaped and quoted and integers are written in decimal. The remaining alternative is
// read with std::get<bool>, which throws std::bad_variant_access if the value holds anything else.
void AppendValue(std::string& out, const FieldValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        AppendJsonString(out, *text);
    } else if (const auto* number = std::get_if<std::int64_t>(&value)) {
        out += std::to_string(*number);
    } else {
        out += std::get<bool>(value) ? "true" : "false";
    }
}

// "{...}" of the given fields.
std::string FieldsObject(const std::vector<std::pair<std::string, FieldValue>>& fields) {
    std::string out = "{";
    for (const auto& [key, value] : fields) {
        // out holds only "{" before the first pair, so a size above one means a pair is already
        // written and needs a separator; two fields give {"a": 1, "b": true}.
        if (out.size() > 1) out += ", ";
        AppendJsonString(out, key);
        out += ": ";
        AppendValue(out, value);
    }
    return out + "}";
}

// Returns the named string field, or an empty string when the field is missing or is not a string;
// Summarise reads file, image and regions this way.
std::string Text(const Event& event, std::string_view key) {
    const auto* value = event.Find(key);
    const auto* text = value == nullptr ? nullptr : std::get_if<std::string>(value);
    return text == nullptr ? std::string() : *text;
}

// True only when the key is present and holds the bool true; a missing or non-bool field counts as
// false.
bool Flag(const Event& event, std::string_view key) {
    const auto* value = event.Find(key);
    const auto* flag = value == nullptr ? nullptr : std::get_if<bool>(value);
    return flag != nullptr && *flag;
}

// Joins items that are already JSON without escaping them, so each item must be valid JSON itself;
// an empty list gives [].
std::string Array(const std::vector<std::string>& items) {
    std::string out = "[";
    for (const auto& item : items) {
        if (out.size() > 1) out += ", ";
        out += item;
    }
    return out + "]";
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        // Compared as unsigned, so bytes from 0x80 up sort above 0x7f instead of being negative
        // chars.
        const auto code = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (code < 0x20 || code >= 0x7f) {
                    std::array<char, 8> escape{};
                    std::snprintf(escape.data(), escape.size(), "\\u%04x",
                                  static_cast<unsigned>(code));
                    out += escape.data();
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

SimRecord::SimRecord(std::filesystem::path path) : path_(std::move(path)) {}

void SimRecord::SetInfo(const std::string& key, FieldValue value) {
    // An existing key keeps its place in the output and only takes the new value; a new key is
    // appended, so fields appear in the order they were first set.
    for (auto& [name, old] : info_) {
        if (name == key) {
            old = std::move(value);
            return;
        }
    }
    info_.emplace_back(key, std::move(value));
}

void SimRecord::Add(const Event& event, std::int64_t t_ms) {
    // A power-on opens its summary before it is stamped, so it carries its own number; the second
    // kPowerOn is stamped power_on 2.
    if (event.type == EventType::kPowerOn) {
        Summary summary;
        summary.t_ms = t_ms;
        summaries_.push_back(std::move(summary));
    }
    const auto power_on = static_cast<std::int64_t>(summaries_.size());
    std::vector<std::pair<std::string, FieldValue>> stamped = {
        {"t_ms", t_ms}, {"power_on", power_on}, {"type", std::string(EventName(event.type))}};
    // The event's own fields follow the three stamps in the same object.
    stamped.insert(stamped.end(), event.fields.begin(), event.fields.end());
    const std::string object = FieldsObject(stamped);
    events_.push_back(object);
    updated_ms_ = t_ms;
    // The summary receives the fields without the stamps; events before any power-on have no
    // summary to fold into.
    if (!summaries_.empty()) Summarise(event, t_ms, FieldsObject(event.fields));
}

void SimRecord::Summarise(const Event& event, std::int64_t t_ms, const std::string& fields_json) {
    Summary& summary = summaries_.back();
    switch (event.type) {
        case EventType::kInput:
            ++summary.inputs;
            break;
        case EventType::kReset:
            ++summary.resets;
            break;
        case EventType::kFetch:
            summary.fetches.push_back(fields_json);
            // Remembers the latest fetched file so a later successful flash write can name it;
            // this is not reset between power-ons.
            last_fetch_file_ = Text(event, "file");
            break;
        case EventType::kFlashWrite:
            // Only a successful write fills uboot or firmware. The stored object adds the last
            // fetched file and the time, and a later write of the same image replaces it.
            if (Flag(event, "ok")) {
                auto fields = event.fields;
                fields.emplace_back("file", last_fetch_file_);
                fields.emplace_back("t_ms", t_ms);
                (Text(event, "image") == ImageName(ImageKind::kBootLoader) ? summary.uboot
                                                                           : summary.firmware) =
                    FieldsObject(fields);
            }
            break;
        case EventType::kSetmac:
            if (Flag(event, "ok")) {
                // A successful setmac clears factory_erased, so the flag tells whether the factory
                // region was erased after the last setmac of this power-on.
                summary.setmac = fields_json;
                summary.factory_erased = false;
            }
            break;
        case EventType::kErase:
            summary.erases.push_back(fields_json);
            // Matching is by substring, so any regions text containing factory sets the flag.
            if (Text(event, "regions").find("factory") != std::string::npos)
                summary.factory_erased = true;
            break;
        case EventType::kBoot:
            summary.boot = fields_json;
            break;
        case EventType::kBricked:
            summary.bricked = true;
            break;
        case EventType::kPowerOn:
        case EventType::kPowerOff:
        case EventType::kIgnored:
        case EventType::kPrompt:
        case EventType::kUnknownCommand:
            break;
    }
}

std::string SimRecord::ToJson() const {
    // Fixed keys come first, then the info fields, then running and updated_ms, the time of the
    // last event added.
    std::string out = "{\n  \"program\": \"kx-unit-sim\",\n  \"format\": 1";
    for (const auto& [key, value] : info_) {
        out += ",\n  ";
        AppendJsonString(out, key);
        out += ": ";
        AppendValue(out, value);
    }
    out += ",\n  \"running\": ";
    out += running_ ? "true" : "false";
    out += ",\n  \"updated_ms\": " + std::to_string(updated_ms_);
    out += ",\n  \"power_ons\": [";
    for (std::size_t i = 0; i < summaries_.size(); ++i) {
        const Summary& s = summaries_[i];
        out += i == 0 ? "\n    " : ",\n    ";
        // index is 1-based, the same number the events carry as power_on. uboot, firmware, setmac
        // and boot are inserted as ready JSON text or the literal null.
        out += "{\"index\": " + std::to_string(i + 1) + ", \"t_ms\": " + std::to_string(s.t_ms) +
               ", \"inputs\": " + std::to_string(s.inputs) +
               ", \"resets\": " + std::to_string(s.resets) + ", \"fetches\": " + Array(s.fetches) +
               ", \"uboot\": " + s.uboot + ", \"firmware\": " + s.firmware +
               ", \"setmac\": " + s.setmac + ", \"erases\": " + Array(s.erases) +
               ", \"factory_erased\": " + (s.factory_erased ? "true" : "false") +
               ", \"boot\": " + s.boot + ", \"bricked\": " + (s.bricked ? "true" : "false") + "}";
    }
    // An empty list closes on the same line, as in "power_ons": [], while a non-empty one closes
    // on a line of its own.
    out += summaries_.empty() ? "],\n  \"events\": [" : "\n  ],\n  \"events\": [";
    for (std::size_t i = 0; i < events_.size(); ++i) {
        out += i == 0 ? "\n    " : ",\n    ";
        out += events_[i];
    }
    out += events_.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

bool SimRecord::Save(std::string* error) {
    // With no path the record stays in memory and saving counts as success.
    if (path_.empty()) return true;
    auto temporary = path_;
    temporary += ".tmp";
    {
        // The inner scope closes the stream before the rename; the stream state after close
        // catches a failed open, write or flush.
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << ToJson();
        file.close();
        if (!file) {
            if (error != nullptr) *error = "cannot write " + temporary.string();
            return false;
        }
    }
    std::error_code failure;
    // Renaming over the target replaces it in one step on POSIX filesystems, so a reader finds
    // either the old record or the new one.
    std::filesystem::rename(temporary, path_, failure);
    if (failure) {
        if (error != nullptr)
            *error = "cannot replace " + path_.string() + ": " + failure.message();
        return false;
    }
    return true;
}

}  // namespace kx::sim
