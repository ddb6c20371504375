// The simulator's record of what happened, as a JSON file that tests read.
//
// Every event is stamped with the milliseconds since the simulator started
// and the number of the power-on it belongs to, appended to "events", folded
// into the summary of its power-on in "power_ons", and the whole file is
// rewritten at once (a temporary file renamed over it), so a reader never
// sees half a record. Strings hold the console's bytes one for one: bytes
// 0x80-0xff appear as the characters U+0080-U+00FF (decode, then encode as
// Latin-1 to get the bytes back).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/sim_step.h"

namespace kx::sim {

// Appends text as a JSON string literal, quotes included.
void AppendJsonString(std::string& out, std::string_view text);

class SimRecord {
  public:
    // An empty path keeps the record in memory only.
    explicit SimRecord(std::filesystem::path path);

    // A top-level field ("link", "tty", "pid"...), set before or between events.
    void SetInfo(const std::string& key, FieldValue value);
    void SetRunning(bool running) { running_ = running; }
    // Stamps, stores and summarises one event, then saves.
    void Add(const Event& event, std::int64_t t_ms);

    std::string ToJson() const;
    // Writes the file; on failure says why.
    bool Save(std::string* error);

    int power_on_count() const { return static_cast<int>(summaries_.size()); }

  private:
    struct Summary {
        std::int64_t t_ms = 0;
        int inputs = 0;
        int resets = 0;
        std::vector<std::string> fetches;  // JSON objects
        std::vector<std::string> erases;   // JSON objects
        std::string uboot = "null";        // JSON object of the image written, or null
        std::string firmware = "null";
        std::string setmac = "null";
        bool factory_erased = false;
        std::string boot = "null";
        bool bricked = false;
    };
    void Summarise(const Event& event, std::int64_t t_ms, const std::string& fields_json);

    std::filesystem::path path_;
    std::vector<std::pair<std::string, FieldValue>> info_;
    std::vector<std::string> events_;  // JSON objects
    std::vector<Summary> summaries_;
    std::string last_fetch_file_;
    bool running_ = true;
    std::int64_t updated_ms_ = 0;
};

}  // namespace kx::sim
