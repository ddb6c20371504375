#include "unit_record.h"

namespace kx::records {

std::string_view OutcomeText(Outcome outcome) {
    switch (outcome) {
        case Outcome::Pass:
            return "PASS";
        case Outcome::Fail:
            return "FAIL";
        case Outcome::Incomplete:
            break;
    }
    return "incomplete";
}

std::string_view EndedByText(EndedBy cause) {
    switch (cause) {
        case EndedBy::Verdict:
            return "verdict";
        case EndedBy::Reset:
            return "reset";
        case EndedBy::PortClosed:
            return "port closed";
        case EndedBy::NewUnitAccepted:
            return "new unit accepted";
        case EndedBy::WindowClosed:
            break;
    }
    return "window closed";
}

const std::vector<std::string>& RecordColumns() {
    static const std::vector<std::string> columns = {"start",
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
    return columns;
}

std::vector<std::string> RecordFields(const UnitRecord& record, std::string_view host,
                                      std::string_view logPath, std::string_view repeated) {
    return {IsoLocalTime(record.start),
            IsoLocalTime(record.end),
            std::string(host),
            record.port,
            record.model,
            record.wanMac,
            record.serialNumber,
            std::string(OutcomeText(record.outcome)),
            std::string(EndedByText(record.endedBy)),
            record.runTime ? RunTimeText(*record.runTime) : std::string(),
            record.errors,
            std::string(logPath),
            std::to_string(record.consoleBytes),
            std::string(repeated),
            record.unit != 0 ? "yes" : "no"};
}

}  // namespace kx::records
