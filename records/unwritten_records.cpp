#include "records/unwritten_records.h"

#include <charconv>
#include <vector>

#include "records/unit_id.h"

namespace kx::records {
namespace {

// Format 2 adds the unit's id and number to the 16 fields of format 1,
// format 3 the unit's fixture.
constexpr std::string_view kFormatLine = "kx-station unwritten records 3\n";
constexpr std::string_view kFormatLine2 = "kx-station unwritten records 2\n";
constexpr std::string_view kFormatLine1 = "kx-station unwritten records 1\n";
constexpr std::size_t kFieldCount1 = 16;
constexpr std::size_t kFieldCount2 = 18;
constexpr std::size_t kFieldCount = 19;
static_assert(kFormatLine1.size() == kFormatLine.size());
static_assert(kFormatLine2.size() == kFormatLine.size());

void Put(std::string& out, std::string_view field) {
    out += std::to_string(field.size());
    out += '\n';
    out += field;
    out += '\n';
}

std::string Number(long long value) {
    return std::to_string(value);
}

bool ToNumber(std::string_view text, long long* value) {
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return failure == std::errc() && end == text.data() + text.size();
}

// Reads one field at at; false when the text does not hold one.
bool Take(std::string_view text, std::size_t& at, std::string_view* field) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) return false;
    long long size = 0;
    if (!ToNumber(text.substr(at, end - at), &size) || size < 0) return false;
    const std::size_t start = end + 1;
    if (text.size() - start < static_cast<std::size_t>(size) + 1) return false;
    if (text[start + static_cast<std::size_t>(size)] != '\n') return false;
    *field = text.substr(start, static_cast<std::size_t>(size));
    at = start + static_cast<std::size_t>(size) + 1;
    return true;
}

template <typename Value>
bool FromText(std::string_view text, std::string_view (*name)(Value), Value last, Value* value) {
    for (int i = 0; i <= static_cast<int>(last); ++i) {
        if (name(static_cast<Value>(i)) == text) {
            *value = static_cast<Value>(i);
            return true;
        }
    }
    return false;
}

WallTime TimeFrom(long long ticks) {
    return WallTime(WallTime::duration(ticks));
}

bool Restore(const std::vector<std::string_view>& f, QueuedRecord* queued) {
    UnitRecord& r = queued->record;
    long long start = 0;
    long long end = 0;
    long long bytes = 0;
    if (!ToNumber(f[0], &start) || !ToNumber(f[1], &end) || !ToNumber(f[10], &bytes)) return false;
    r.start = TimeFrom(start);
    r.end = TimeFrom(end);
    if (!f[2].empty()) {
        long long run = 0;
        if (!ToNumber(f[2], &run)) return false;
        r.run_time = std::chrono::milliseconds(run);
    }
    r.port = f[3];
    r.model = f[4];
    r.wan_mac = f[5];
    r.serial_number = f[6];
    if (!FromText(f[7], OutcomeText, Outcome::kIncomplete, &r.outcome)) return false;
    if (!FromText(f[8], EndedByText, EndedBy::kWindowClosed, &r.ended_by)) return false;
    r.errors = f[9];
    r.console_bytes = static_cast<std::uint64_t>(bytes);
    queued->repeated = f[11];
    queued->log_path = f[12];
    queued->log_root = std::filesystem::path(std::u8string(f[13].begin(), f[13].end()));
    queued->log_kept = f[14] == "1";
    if (!f[15].empty()) r.console.emplace_back(f[15]);
    if (f.size() >= kFieldCount2) {
        long long unit = 0;
        if (!ToNumber(f[17], &unit) || unit < 0) return false;
        r.id = f[16];
        r.unit = static_cast<std::uint64_t>(unit);
    }
    if (f.size() >= kFieldCount) r.fixture = f[18];
    // Format 1 kept no id: a new one lets the line take the row.
    if (r.id.empty()) r.id = NewUnitId();
    return true;
}

}  // namespace

std::string EncodeUnwritten(const std::deque<QueuedRecord>& records) {
    std::string out(kFormatLine);
    for (const QueuedRecord& queued : records) {
        const UnitRecord& r = queued.record;
        std::string console;
        for (const std::string& chunk : r.console) console += chunk;
        const std::u8string root = queued.log_root.u8string();
        out += "R\n";
        Put(out, Number(r.start.time_since_epoch().count()));
        Put(out, Number(r.end.time_since_epoch().count()));
        Put(out, r.run_time ? Number(r.run_time->count()) : std::string());
        for (const std::string* text : {&r.port, &r.model, &r.wan_mac, &r.serial_number}) {
            Put(out, *text);
        }
        Put(out, OutcomeText(r.outcome));
        Put(out, EndedByText(r.ended_by));
        Put(out, r.errors);
        Put(out, Number(static_cast<long long>(r.console_bytes)));
        Put(out, queued.repeated);
        Put(out, queued.log_path);
        Put(out, std::string(root.begin(), root.end()));
        Put(out, queued.log_kept ? "1" : "0");
        Put(out, console);
        Put(out, r.id);
        Put(out, Number(static_cast<long long>(r.unit)));
        Put(out, r.fixture);
    }
    return out;
}

bool DecodeUnwritten(std::string_view text, std::deque<QueuedRecord>* records) {
    std::size_t field_count = kFieldCount;
    if (text.substr(0, kFormatLine1.size()) == kFormatLine1) {
        field_count = kFieldCount1;
    } else if (text.substr(0, kFormatLine2.size()) == kFormatLine2) {
        field_count = kFieldCount2;
    } else if (text.substr(0, kFormatLine.size()) != kFormatLine) {
        return false;
    }
    std::size_t at = kFormatLine.size();
    std::deque<QueuedRecord> read;
    while (at < text.size()) {
        if (text.substr(at, 2) != "R\n") return false;
        at += 2;
        std::vector<std::string_view> fields(field_count);
        for (std::string_view& field : fields) {
            if (!Take(text, at, &field)) return false;
        }
        QueuedRecord queued;
        if (!Restore(fields, &queued)) return false;
        read.push_back(std::move(queued));
    }
    *records = std::move(read);
    return true;
}

}  // namespace kx::records
