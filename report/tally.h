// The report's figures, counted as the units stream past: nothing per row is
// kept except what the page lists, and those lists are bounded, as are the
// texts they keep. Memory grows only with the number of distinct identities
// (16 bytes each, see IdentityTable); benches are counted one by one up to
// kMaxBenches names (of at most kMaxBenchName bytes), the rest together, and
// each bench's fixtures one by one up to kMaxFixtures, the rest together.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "report/identity_table.h"
#include "report/record_source.h"
#include "report/text_counts.h"

namespace kx::report {

using OutcomeCounts = std::array<std::uint64_t, kOutcomes>;  // by Outcome

// A bench's fixture: its units as the bench's are counted ("" holds the
// bench's units of no fixture).
struct FixtureFigures {
    std::string name;
    OutcomeCounts outcomes{};
    std::uint64_t units = 0;
    std::uint64_t first_pass = 0;
    bool others = false;  // the fixtures past kMaxFixtures names, or with a longer name

    std::uint64_t rows() const { return outcomes[0] + outcomes[1] + outcomes[2]; }
};

struct BenchFigures {
    std::string name;
    OutcomeCounts outcomes{};
    std::array<OutcomeCounts, 24> by_hour{};  // the hour of the bench's clock at each end
    std::uint64_t units = 0;                  // serial numbers first seen on this bench
    std::uint64_t first_pass = 0;             // of those, the ones whose first run passed
    bool others = false;  // the benches past kMaxBenches names, or with a longer name
    // By first sight; none until a row names a fixture (the others' entry
    // keeps none).
    std::vector<FixtureFigures> fixtures;

    std::uint64_t rows() const { return outcomes[0] + outcomes[1] + outcomes[2]; }
    // Adds another bench's figures to these.
    void Add(const BenchFigures& other);
};

// A unit the page lists by itself (a slow one, a failed one).
struct ListedUnit {
    std::string bench;
    WallSeconds start = 0;
    WallSeconds end = 0;
    std::int64_t run_seconds = -1;  // -1: the unit printed nothing
    std::string wan_mac;
    std::string serial_number;
    Outcome outcome = Outcome::kIncomplete;
    std::string ended_by;
    std::string errors;
};

enum class IdentityKind : std::uint8_t { kWanMac, kSerialNumber };

struct Sighting {
    std::string bench;
    WallSeconds start = 0;
    Outcome outcome = Outcome::kIncomplete;
    bool unaccepted = false;  // judged without an accepted scan
};

struct RepeatedIdentity {
    IdentityKind kind = IdentityKind::kSerialNumber;
    std::string identity;
    std::vector<Sighting> sightings;  // the first kMaxSightings, the first one first
    std::uint64_t more = 0;           // sightings beyond those
};

struct RunTimeBin {
    std::int64_t from = 0;  // seconds, included
    std::int64_t to = 0;    // seconds, excluded
    OutcomeCounts counts{};
};

class Tally : public RowSink {
  public:
    static constexpr std::size_t kMaxSlowest = 15;
    static constexpr std::size_t kMaxFailures = 200;
    static constexpr std::size_t kMaxRepeats = 200;
    static constexpr std::size_t kMaxSightings = 8;
    static constexpr std::size_t kMaxSkipsListed = 100;
    static constexpr std::size_t kMaxErrorTexts = 2000;
    static constexpr std::size_t kMaxEndedByTexts = 1000;
    static constexpr std::size_t kMaxBenches = 1000;
    static constexpr std::size_t kMaxFixtures = 63;  // a bench's, the others' entry included
    static constexpr std::size_t kMaxBenchName = 255;
    static constexpr std::size_t kMaxListedText = 256;  // a listed bench, identity, ended_by
    static constexpr std::int64_t kRunTimeLimit =
        std::int64_t{4} * 3600;  // longer runs share the last second

    void Opened(const std::string& where) override;
    void Take(const UnitRow& row) override;
    void Skip(const Skipped& skipped) override;

    // The benches counted by name, by name, each with its fixtures by name
    // (the others last).
    std::vector<BenchFigures> Benches() const;
    // The rest, counted together (all zero when there were none).
    BenchFigures OtherBenches() const;
    OutcomeCounts outcomes() const;
    std::uint64_t rows() const { return rows_; }
    std::uint64_t unscanned() const { return unscanned_; }  // rows with no serial number
    // PASS rows judged without an accepted scan (identity_accepted "no").
    std::uint64_t unaccepted_passes() const { return unaccepted_passes_; }
    std::uint64_t units() const { return tables_[kSerials].size(); }
    std::uint64_t first_pass() const;
    std::uint64_t files() const { return files_; }
    std::uint64_t days() const { return day_set_.size(); }

    // The runs with a run time: how many, percentile (0..100) and the longest.
    std::uint64_t timed() const { return timed_; }
    std::int64_t RunTimePercentile(double percent) const;
    std::int64_t longest() const { return longest_; }
    // Up to max_bins bins of a round width over the run times present.
    std::vector<RunTimeBin> RunTimeBins(std::size_t max_bins) const;
    // Longest first.
    std::vector<ListedUnit> Slowest() const;

    // The latest FAIL and incomplete units, oldest first; failures() counts all.
    std::vector<ListedUnit> Failures() const;
    std::uint64_t failures() const { return failures_; }
    // How FAIL and incomplete units ended ("verdict", "reset"...), with counts.
    const TextCounts& ended_by() const { return ended_by_; }
    // The first lines of FAIL and incomplete units' error lists, most frequent
    // first; other_errors() counts those beyond kMaxErrorTexts distinct texts.
    std::vector<std::pair<std::string, std::uint64_t>> TopErrors(std::size_t count) const {
        return error_texts_.Top(count);
    }
    std::uint64_t other_errors() const { return error_texts_.overflow(); }

    // The first kMaxRepeats identities seen more than once, each with its
    // sightings in the order they ran; repeated() counts them all.
    std::vector<RepeatedIdentity> Repeats() const;
    std::uint64_t repeated(IdentityKind kind) const { return repeated_[static_cast<int>(kind)]; }

    const std::vector<Skipped>& skipped() const { return skipped_; }
    const std::array<std::uint64_t, kSkipReasons>& skips() const { return skips_; }
    std::uint64_t skipped_rows() const;

  private:
    std::size_t BenchIndex(const std::string& name);
    std::size_t FixtureIndex(BenchFigures& bench, const std::string& name);
    void CountFirst(std::size_t bench, std::size_t fixture, std::uint8_t outcome, int by);
    void CountUnit(const UnitRow& row, std::size_t bench);
    void CountIdentity(IdentityKind kind, const std::string& identity, const UnitRow& row,
                       std::size_t bench, std::size_t fixture);
    void ListFailure(const UnitRow& row);
    void ListSlow(const UnitRow& row);

    std::vector<BenchFigures> benches_;  // by first sight; sorted when read out
    std::unordered_map<std::string, std::size_t> bench_index_;
    static constexpr std::size_t kNoOthers = static_cast<std::size_t>(-1);
    std::size_t others_ = kNoOthers;  // the index of the others' entry, once there is one
    std::uint64_t rows_ = 0;
    std::uint64_t unscanned_ = 0;
    std::uint64_t unaccepted_passes_ = 0;
    std::uint64_t files_ = 0;
    std::map<DayNumber, bool> day_set_;

    std::array<std::vector<std::uint32_t>, kOutcomes> run_times_;  // per second
    std::uint64_t timed_ = 0;
    std::int64_t longest_ = 0;
    std::vector<ListedUnit> slowest_;  // a heap, shortest on top

    std::vector<ListedUnit> failures_list_;  // a heap, oldest end on top
    std::uint64_t failures_ = 0;
    TextCounts ended_by_{kMaxEndedByTexts, kMaxListedText};
    TextCounts error_texts_{kMaxErrorTexts, 200};

    static constexpr std::size_t kSerials = static_cast<std::size_t>(IdentityKind::kSerialNumber);
    std::array<IdentityTable, 2> tables_;  // by IdentityKind
    std::vector<RepeatedIdentity> repeats_;
    std::map<std::pair<std::size_t, std::uint64_t>, std::size_t> repeat_index_;  // kind, hash
    std::array<std::uint64_t, 2> repeated_{};

    std::vector<Skipped> skipped_;
    std::array<std::uint64_t, kSkipReasons> skips_{};
};

}  // namespace kx::report
