#include "records/repeat_index.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "records/csv.h"
#include "records/record_files.h"
#include "records/record_names.h"
#include "records/unit_record.h"

namespace kx::records {
namespace {

std::string Find(const std::unordered_map<std::string, std::string>& map, const std::string& key) {
    const auto found = map.find(key);
    return found == map.end() ? std::string() : found->second;
}

}  // namespace

std::string WanKey(std::string_view wan_mac) {
    std::string key(wan_mac);
    std::transform(key.begin(), key.end(), key.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    return StoredText(key);
}

void RepeatIndex::Load(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (IsDayFileName(name)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) {
        if (!ReadWholeFile(folder / name, &text)) AddFile(name, text);
    }
}

void RepeatIndex::AddFile(std::string_view file_name, std::string_view text) {
    const CsvTable table = ParseCsv(text);
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
        const auto& row = table.rows[i];
        // A line cut short by a crash is not a record.
        if (table.unfinished && i + 1 == table.rows.size()) break;
        if (!KnownDayRowSize(row.size()) || row[kDayOutcome] != "PASS") continue;
        const std::string earlier = std::string(file_name) + " " + row[kDayStart];
        if (!row[kDayWanMac].empty()) wan_[WanKey(row[kDayWanMac])] = earlier;
        if (!row[kDaySerialNumber].empty()) serial_[row[kDaySerialNumber]] = earlier;
    }
}

void RepeatIndex::AddPass(std::string_view wan_mac, std::string_view serial_number,
                          std::string earlier) {
    if (!wan_mac.empty()) wan_[WanKey(wan_mac)] = earlier;
    if (!serial_number.empty()) serial_[StoredText(serial_number)] = std::move(earlier);
}

std::string RepeatIndex::FindWan(std::string_view wan_mac) const {
    return wan_mac.empty() ? std::string() : Find(wan_, WanKey(wan_mac));
}

std::string RepeatIndex::FindSerial(std::string_view serial_number) const {
    return serial_number.empty() ? std::string() : Find(serial_, StoredText(serial_number));
}

}  // namespace kx::records
