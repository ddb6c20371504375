// How many refusals of one client address reach the log: a few per period,
// then none until the period ends, when the next line says how many were left
// out. A client that floods the server with bad requests so costs the log a
// few lines a period. The table of addresses is bounded as well.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>

namespace kx::tftpd {

class RefusalLimit {
  public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::size_t kLinesPerPeriod = 20;
    static constexpr std::chrono::seconds kPeriod{10};
    static constexpr std::size_t kMaxAddresses = 1024;

    // Whether a refusal of address (on a bench, with its fixture's number
    // above it) may be logged now; when it may, and
    // refusals were left out since its last line, how many.
    struct Verdict {
        bool log = true;
        std::size_t left_out = 0;
    };
    Verdict Check(std::uint64_t address, Clock::time_point now);

  private:
    struct Entry {
        Clock::time_point period_start;
        std::size_t lines = 0;
        std::size_t left_out = 0;
    };
    void MakeRoom(Clock::time_point now);

    std::unordered_map<std::uint64_t, Entry> entries_;
};

}  // namespace kx::tftpd
