#include "report/folder_source.h"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <tuple>

#include "report/row_decoder.h"

namespace kx::report {
namespace {

// "2026-12-13T": how every record of the station begins.
bool LooksLikeRecordStart(std::string_view line) {
    if (line.size() < 11 || line[4] != '-' || line[7] != '-' || line[10] != 'T') return false;
    for (const std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (line[i] < '0' || line[i] > '9') return false;
    }
    return true;
}

namespace fs = std::filesystem;

struct DayFile {
    DayNumber day;
    std::string where;  // relative to the records folder
    fs::path path;
    std::string folder_bench;
};

// "2026-12-13.csv" within the query's days.
std::optional<DayNumber> WantedDay(const fs::path& name, const Query& query) {
    const std::string text = name.filename().string();
    if (text.size() != 14 || !text.ends_with(".csv")) return std::nullopt;
    const auto day = ParseDay(std::string_view(text).substr(0, 10));
    if (!day || !query.WantsDay(*day)) return std::nullopt;
    return day;
}

// The day files directly in folder; subfolders are handed to more.
void ListFolder(const fs::path& folder, const std::string& prefix, const std::string& bench,
                const Query& query, std::vector<DayFile>& files, std::vector<fs::path>* more) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) {
        throw SourceError(folder.string() + ": " + error.message());
    }
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) throw SourceError(folder.string() + ": " + error.message());
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::error_code kind_error;
        if (it->is_directory(kind_error)) {
            // A day's console logs are in a folder named after the day.
            if (more != nullptr && !ParseDay(name)) more->push_back(path);
        } else if (const auto day = WantedDay(path, query)) {
            files.push_back({*day, prefix + name, path, bench});
        }
    }
}

}  // namespace

std::string RecordsFolder::Describe() const {
    return folder_.string();
}

void RecordsFolder::Read(const Query& query, RowSink& sink) {
    std::error_code error;
    if (!fs::is_directory(folder_, error)) {
        throw SourceError(folder_.string() + ": " +
                          (error ? error.message() : std::string("not a folder")));
    }
    std::vector<DayFile> files;
    std::vector<fs::path> subfolders;
    fs::path own = fs::absolute(folder_, error).lexically_normal();
    if (own.filename().empty()) own = own.parent_path();
    const std::string own_bench = own.filename().string();
    ListFolder(folder_, "", own_bench, query, files, &subfolders);
    for (const fs::path& sub : subfolders) {
        const std::string name = sub.filename().string();
        ListFolder(sub, name + "/", name, query, files, nullptr);
    }
    // Day by day, so that a unit's runs come in about the order they ran.
    std::sort(files.begin(), files.end(), [](const DayFile& a, const DayFile& b) {
        return std::tie(a.day, a.where) < std::tie(b.day, b.where);
    });
    for (const DayFile& file : files) {
        ReadFile(file.path, file.where, file.folder_bench, query, sink);
    }
}

void RecordsFolder::ReadFile(const fs::path& file, const std::string& where,
                             const std::string& folder_bench, const Query& query,
                             RowSink& sink) const {
    sink.Opened(where);
    std::vector<char> buffer(1 << 20);
    std::ifstream in;
    in.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    in.open(file, std::ios::binary);
    if (!in) {
        sink.Skip({where, SkipReason::kUnreadable, "cannot open"});
        return;
    }
    CsvReader reader(in, DayFileCsv());
    RowDecoder decoder;
    if (!reader.Next()) return;  // an empty file
    if (const auto missing = decoder.SetHeader(reader.fields())) {
        sink.Skip(
            {where + ":" + std::to_string(reader.line()), SkipReason::kMissingColumn, *missing});
        return;
    }
    UnitRow row;
    while (reader.Next()) {
        const auto place = [&] { return where + ":" + std::to_string(reader.line()); };
        if (reader.too_long()) {
            sink.Skip({place(), SkipReason::kTooLong, {}});
            continue;
        }
        if (reader.unclosed()) {
            sink.Skip({place(), SkipReason::kUnclosedQuote, {}});
            continue;
        }
        if (decoder.IsHeader(reader.fields())) continue;
        if (auto skipped = decoder.Decode(reader.fields(), row)) {
            skipped->where = place();
            sink.Skip(*skipped);
            continue;
        }
        if (row.bench.empty()) row.bench = folder_bench;
        if (!query.WantsBench(row.bench)) continue;
        if (!query.WantsDay(row.end.Day())) {
            sink.Skip({place(), SkipReason::kOutsideDays, DayText(row.end.Day())});
            continue;
        }
        sink.Take(row);
    }
    if (in.bad()) sink.Skip({where, SkipReason::kUnreadable, "read error"});
}

CsvReader::Options DayFileCsv() {
    return {.max_record_bytes = kMaxRowBytes,
            .max_record_lines = 200,
            .starts_record = LooksLikeRecordStart,
            .quoted_breaks_as_lf = true};
}

}  // namespace kx::report
