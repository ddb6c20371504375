// Every identity (serial number or WAN MAC) seen so far, with its first
// sighting, in 16 bytes each: a year of a line is millions of units, and the
// standard hash containers would take three to four times as much. An
// identity is kept as a 64-bit hash of its text; two different identities of
// the same hash (odds about 1 in 10^12 for 3 million) would count as one.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "report/stamp.h"

namespace kx::report {

struct FirstSighting {
    std::uint64_t key = 0;          // the identity's hash; 0 marks a free slot
    std::uint32_t start = 0;        // wall seconds since kEpoch
    std::uint16_t bench : 10 = 0;   // the tally's bench (at most 1023)
    std::uint16_t fixture : 6 = 0;  // the bench's fixture (at most 63)
    std::uint8_t outcome : 4 = 0;
    std::uint8_t listed : 1 = 0;      // among the repeats the page lists
    std::uint8_t unaccepted : 1 = 0;  // judged without an accepted scan
    std::uint8_t seen = 0;            // sightings, stopping at 255

    static constexpr WallSeconds kEpoch = 946684800;  // 2000-01-01 00:00:00
};

class IdentityTable {
  public:
    // The identity's entry, made (with seen 0) when it is new.
    FirstSighting& Find(std::string_view identity);
    std::size_t size() const { return size_; }

  private:
    void Grow();

    std::vector<FirstSighting> slots_;
    std::size_t size_ = 0;
};

}  // namespace kx::report
