#include "unit_record.h"

namespace kx::records {

std::string_view OutcomeText(Outcome outcome) {
    switch (outcome) {
        case Outcome::kPass:
            return "PASS";
        case Outcome::kFail:
            return "FAIL";
        case Outcome::kIncomplete:
            break;
    }
    return "incomplete";
}

std::string_view EndedByText(EndedBy cause) {
    switch (cause) {
        case EndedBy::kVerdict:
            return "verdict";
        case EndedBy::kReset:
            return "reset";
        case EndedBy::kPortClosed:
            return "port closed";
        case EndedBy::kNewUnitAccepted:
            return "new unit accepted";
        case EndedBy::kWindowClosed:
            break;
    }
    return "window closed";
}

const std::vector<std::string>& RecordColumns() {
    static const std::vector<std::string> kColumns = {"start",
                                                      "end",
                                                      "host",
                                                      "port",
                                                      "model",
                                                      "wan_mac",
                                                      "serial_number",
                                                      "outcome",
                                                      "ended_by",
                                                      "run_time",
                                                      "errors",
                                                      "console_log",
                                                      "console_bytes",
                                                      "repeated_identity",
                                                      "identity_accepted"};
    return kColumns;
}

std::vector<std::string> RecordFields(const UnitRecord& record, std::string_view host,
                                      std::string_view log_path, std::string_view repeated) {
    return {IsoLocalTime(record.start),
            IsoLocalTime(record.end),
            std::string(host),
            record.port,
            record.model,
            record.wan_mac,
            record.serial_number,
            std::string(OutcomeText(record.outcome)),
            std::string(EndedByText(record.ended_by)),
            record.run_time ? RunTimeText(*record.run_time) : std::string(),
            record.errors,
            std::string(log_path),
            std::to_string(record.console_bytes),
            std::string(repeated),
            IdentityAccepted(record) ? "yes" : "no"};
}

}  // namespace kx::records
