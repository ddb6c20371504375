#include "report/row_decoder.h"

#include <algorithm>
#include <string_view>

#include "records/record_columns.h"

namespace kx::report {
namespace {

using records::kDayColumnNames;

// The columns read, in Column order, by the names the station's day file
// gives them; "bench" is no column of it yet (a later version may add one).
constexpr std::array<std::string_view, 12> kNames = {kDayColumnNames[records::kDayStart],
                                                     kDayColumnNames[records::kDayEnd],
                                                     kDayColumnNames[records::kDayOutcome],
                                                     "bench",
                                                     kDayColumnNames[records::kDayHost],
                                                     kDayColumnNames[records::kDayWanMac],
                                                     kDayColumnNames[records::kDaySerialNumber],
                                                     kDayColumnNames[records::kDayEndedBy],
                                                     kDayColumnNames[records::kDayRunTime],
                                                     kDayColumnNames[records::kDayErrors],
                                                     kDayColumnNames[records::kDayIdentityAccepted],
                                                     kDayColumnNames[records::kDayFixture]};
constexpr std::size_t kRequired = 3;  // start, end and outcome

}  // namespace

std::string_view FieldText(const std::string& stored) {
    std::string_view text = stored;
    if (text.size() >= 2 && text[0] == '\'' &&
        std::string_view("=+-@\t\r").find(text[1]) != std::string_view::npos) {
        text.remove_prefix(1);
    }
    return text;
}

std::optional<std::string> RowDecoder::SetHeader(std::span<const std::string> header) {
    index_.fill(kAbsent);
    for (std::size_t i = 0; i < header.size(); ++i) {
        const auto name = std::find(kNames.begin(), kNames.end(), header[i]);
        if (name != kNames.end() && index_[name - kNames.begin()] == kAbsent) {
            index_[name - kNames.begin()] = i;
        }
    }
    // A day file begun by a station before fixtures, under its header, and
    // carried on by a bench of fixtures: its rows hold the fixture where the
    // station's own header has it.
    const bool own_header_before_fixtures =
        header.size() == records::kColumnsWithoutFixture &&
        std::equal(header.begin(), header.end(), kDayColumnNames.begin());
    if (index_[kFixture] == kAbsent && own_header_before_fixtures) {
        index_[kFixture] = records::kDayFixture;
    }
    needed_ = 0;
    for (std::size_t column = 0; column < kColumns; ++column) {
        if (index_[column] == kAbsent) {
            if (column < kRequired) return std::string(kNames[column]);
        } else if (column != kIdentityAccepted && column != kFixture) {
            needed_ = std::max(needed_, index_[column] + 1);
        }
    }
    return std::nullopt;
}

bool RowDecoder::IsHeader(std::span<const std::string> fields) const {
    return fields.size() > std::max(index_[kStart], index_[kOutcome]) &&
           fields[index_[kStart]] == kNames[kStart] && fields[index_[kOutcome]] == kNames[kOutcome];
}

std::optional<Skipped> RowDecoder::Decode(std::span<const std::string> fields, UnitRow& row) const {
    if (fields.size() < needed_) {
        return SkipFor(SkipReason::kCutShort,
                       std::to_string(fields.size()) + " / " + std::to_string(needed_));
    }
    const auto text = [&](Column column) -> std::string_view {
        return index_[column] >= fields.size() ? std::string_view()
                                               : FieldText(fields[index_[column]]);
    };
    const auto start = ParseStamp(text(kStart));
    if (!start) return SkipFor(SkipReason::kBadStart, text(kStart));
    const auto end = ParseStamp(text(kEnd));
    if (!end) return SkipFor(SkipReason::kBadEnd, text(kEnd));
    const auto outcome = ParseOutcome(text(kOutcome));
    if (!outcome) return SkipFor(SkipReason::kBadOutcome, text(kOutcome));
    row.run_seconds.reset();
    if (!text(kRunTime).empty()) {
        row.run_seconds = ParseRunTime(text(kRunTime));
        if (!row.run_seconds) return SkipFor(SkipReason::kBadRunTime, text(kRunTime));
    }
    row.start = *start;
    row.end = *end;
    row.outcome = *outcome;
    row.bench = text(kBench).empty() ? text(kHost) : text(kBench);
    row.wan_mac = text(kWanMac);
    row.serial_number = text(kSerial);
    row.ended_by = text(kEndedBy);
    row.errors = text(kErrors);
    row.identity_not_accepted = text(kIdentityAccepted) == records::kIdentityAcceptedNo;
    row.fixture = text(kFixture);
    return std::nullopt;
}

}  // namespace kx::report
