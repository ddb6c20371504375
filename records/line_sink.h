// Where the records' worker hands what the line database should know: an
// accepted unit's identity to look up across the line, and each record just
// before its first try at the day's CSV file. Handed first, a record is never
// in the CSV without being in the line's outbox, whatever stops the process
// between the two; a record handed twice (kept for a next start) still
// reaches the database once, by its id. Both calls come on the worker's
// thread and never wait for the network. Stop ends the line's own thread, if
// any.
#pragma once

#include <string>

#include "records/unit_record.h"

namespace kx::records {

class LineSink {
  public:
    virtual ~LineSink() = default;
    virtual void Accepted(const std::string& wan_mac, const std::string& serial_number) = 0;
    virtual void Recording(const UnitRecord& record) = 0;
    virtual void Stop() {}
};

}  // namespace kx::records
