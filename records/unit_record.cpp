#include "records/unit_record.h"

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
    static const std::vector<std::string> kColumns(kDayColumnNames.begin(), kDayColumnNames.end());
    return kColumns;
}

std::vector<std::string> RecordFields(const UnitRecord& record, std::string_view host,
                                      std::string_view log_path, std::string_view repeated) {
    std::vector<std::string> fields(kDayColumnCount);
    fields[kDayStart] = IsoLocalTime(record.start);
    fields[kDayEnd] = IsoLocalTime(record.end);
    fields[kDayHost] = host;
    fields[kDayPort] = record.port;
    fields[kDayModel] = record.model;
    fields[kDayWanMac] = record.wan_mac;
    fields[kDaySerialNumber] = record.serial_number;
    fields[kDayOutcome] = OutcomeText(record.outcome);
    fields[kDayEndedBy] = EndedByText(record.ended_by);
    if (record.run_time) fields[kDayRunTime] = RunTimeText(*record.run_time);
    fields[kDayErrors] = record.errors;
    fields[kDayConsoleLog] = log_path;
    fields[kDayConsoleBytes] = std::to_string(record.console_bytes);
    fields[kDayRepeatedIdentity] = repeated;
    fields[kDayIdentityAccepted] = IdentityAcceptedWord(IdentityAccepted(record));
    fields[kDayFixture] = record.fixture;
    return fields;
}

}  // namespace kx::records
