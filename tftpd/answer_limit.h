// How many refusals the server answers with an ERROR: a few per client
// address per period and a few more in all, then none until the period ends.
// A refusal past the bound goes unanswered, so that requests forged with
// someone else's address cannot turn the server into a source of traffic
// towards it; a real client past the bound retries and is answered later.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace kx::tftpd {

class AnswerLimit {
  public:
    using Clock = std::chrono::steady_clock;

    // A bench that starts a few dozen fetches at once hears about each one
    // refused; a flood from one address is answered 32 times a second.
    static constexpr std::size_t kPerAddress = 32;
    static constexpr std::size_t kTotal = 256;
    static constexpr std::chrono::seconds kPeriod{1};
    static constexpr std::size_t kMaxAddresses = 1024;

    // Whether a refusal of address may be answered now (and counts it). On
    // a bench an address is the client's with its fixture's number above it.
    bool Allow(std::uint64_t address, Clock::time_point now);

  private:
    struct Count {
        Clock::time_point period_start;
        std::size_t answers = 0;
    };
    static bool Take(Count& count, std::size_t most, Clock::time_point now);

    std::unordered_map<std::uint64_t, Count> addresses_;
    Count total_;
};

}  // namespace kx::tftpd
