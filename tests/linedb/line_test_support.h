// What the line database's tests share: records made to order, and the
// notices a sender gives, collected from its thread.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "records/unit_id.h"
#include "records/unit_record.h"

namespace kx::linedb {

// The records the line database is handed.
using records::Outcome;
using records::UnitRecord;

inline UnitRecord MakeRecord(const std::string& wan_mac, const std::string& serial_number,
                             Outcome outcome = Outcome::kPass) {
    UnitRecord record;
    record.unit = 1;  // scanned and accepted
    record.id = records::NewUnitId();
    record.start = std::chrono::system_clock::now() - std::chrono::seconds(60);
    record.end = std::chrono::system_clock::now();
    record.run_time = std::chrono::milliseconds(55000);
    record.port = "/dev/ttyUSB0";
    record.model = "KX-R818 V2";
    record.wan_mac = wan_mac;
    record.serial_number = serial_number;
    record.outcome = outcome;
    record.console = {"U-Boot 1.1.3\r\n"};
    record.console_bytes = 14;
    return record;
}

class Notices {
  public:
    void Add(const std::string& line) {
        const std::lock_guard lock(mutex_);
        lines_.push_back(line);
    }
    std::vector<std::string> Lines() const {
        const std::lock_guard lock(mutex_);
        return lines_;
    }
    // How many lines begin with prefix.
    std::size_t Count(const std::string& prefix) const {
        const std::lock_guard lock(mutex_);
        return std::count_if(lines_.begin(), lines_.end(),
                             [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace kx::linedb
