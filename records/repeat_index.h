// The WAN MAC addresses and serial numbers that already have a PASS record,
// each with the earlier record that holds it ("2026-12-12.csv
// 2026-12-12T10:11:12+08:00": its day's file and its start). Built from the
// records folder's day files, in name order, and kept up to date as records
// are written; the latest PASS wins.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kx::records {

class RepeatIndex {
  public:
    // Reads every day file of the folder; unreadable files are skipped.
    void Load(const std::filesystem::path& folder);
    // Reads one day file's text (file_name names it in the answers).
    void AddFile(std::string_view file_name, std::string_view text);
    void AddPass(std::string_view wan_mac, std::string_view serial_number, std::string earlier);

    // The earlier record's description, or "" when none.
    std::string FindWan(std::string_view wan_mac) const;
    std::string FindSerial(std::string_view serial_number) const;

  private:
    std::unordered_map<std::string, std::string> wan_;
    std::unordered_map<std::string, std::string> serial_;
};

// A WAN MAC address as compared: capitals, as stored in a CSV field.
std::string WanKey(std::string_view wan_mac);

}  // namespace kx::records
