// One unit's record: who it was, how its run ended, and the raw console bytes
// the station received for it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/record_columns.h"
#include "records/record_names.h"

namespace kx::records {

enum class Outcome { kPass, kFail, kIncomplete };
enum class EndedBy { kVerdict, kReset, kPortClosed, kNewUnitAccepted, kWindowClosed };

std::string_view OutcomeText(Outcome outcome);  // "PASS", "FAIL", "incomplete"
std::string_view EndedByText(EndedBy cause);    // "verdict", "reset", "port closed"...

struct UnitRecord {
    std::uint64_t unit = 0;  // this run of the program's number for the unit; 0: nobody scanned it
    std::string id;          // random, given when the unit starts (unit_id.h)
    WallTime start{};        // accepted (scanned), or first console text when nobody scanned it
    WallTime end{};
    std::optional<std::chrono::milliseconds> run_time;  // first console text to the end
    std::string port;
    std::string fixture;  // the bench's fixture that ran it; empty on a station of one unit
    std::string model;
    std::string wan_mac;
    std::string serial_number;
    Outcome outcome = Outcome::kIncomplete;
    EndedBy ended_by = EndedBy::kVerdict;
    std::string errors;  // the error list's text
    // The console bytes as received, chunk by chunk (never joined: no large
    // copies on the user-interface thread). console_bytes counts every byte
    // received, also those beyond the kept limit.
    std::vector<std::string> console;
    std::uint64_t console_bytes = 0;
};

// Whether the unit's scan was accepted: a unit nobody scanned has no number.
inline bool IdentityAccepted(const UnitRecord& record) {
    return record.unit != 0;
}

// The day file's header row: kDayColumnNames (record_columns.h).
const std::vector<std::string>& RecordColumns();

// The record's row. log_path is the console log's path relative to the
// records folder ("" when it was not kept), repeated the earlier records that
// share its identity ("" when none).
std::vector<std::string> RecordFields(const UnitRecord& record, std::string_view host,
                                      std::string_view log_path, std::string_view repeated);

}  // namespace kx::records
