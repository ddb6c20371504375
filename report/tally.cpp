#include "report/tally.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kx::report {
namespace {

std::size_t Index(Outcome outcome) {
    return static_cast<std::size_t>(outcome);
}

bool LaterEnd(const ListedUnit& a, const ListedUnit& b) {
    return a.end > b.end;
}
bool Slower(const ListedUnit& a, const ListedUnit& b) {
    return a.run_seconds > b.run_seconds;
}

// A listed unit keeps at most this much of its error list, and of each of
// its other texts: the page is not the place for a runaway text.
constexpr std::size_t kMaxListedErrors = 2000;

std::string Cut(std::string_view text, std::size_t bytes = Tally::kMaxListedText) {
    return std::string(CutText(text, bytes));
}

ListedUnit Listed(const UnitRow& row) {
    return {Cut(row.bench),
            row.start.wall,
            row.end.wall,
            row.run_seconds.value_or(-1),
            Cut(row.wan_mac),
            Cut(row.serial_number),
            row.outcome,
            Cut(row.ended_by),
            Cut(row.errors, kMaxListedErrors)};
}

std::uint32_t SinceEpoch(WallSeconds wall) {
    return static_cast<std::uint32_t>(std::clamp<WallSeconds>(
        wall - FirstSighting::kEpoch, 0, std::numeric_limits<std::uint32_t>::max()));
}

std::string_view FirstLine(std::string_view text) {
    while (!text.empty() && (text.front() == '\n' || text.front() == '\r')) text.remove_prefix(1);
    return text.substr(0, text.find_first_of("\r\n"));
}

}  // namespace

void BenchFigures::Add(const BenchFigures& other) {
    for (std::size_t outcome = 0; outcome < kOutcomes; ++outcome) {
        outcomes[outcome] += other.outcomes[outcome];
        for (std::size_t hour = 0; hour < by_hour.size(); ++hour) {
            by_hour[hour][outcome] += other.by_hour[hour][outcome];
        }
    }
    units += other.units;
    first_pass += other.first_pass;
}

void Tally::Opened(const std::string& /*where*/) {
    ++files_;
}

void Tally::Skip(const Skipped& skipped) {
    ++skips_[static_cast<std::size_t>(skipped.reason)];
    if (skipped_.size() < kMaxSkipsListed) skipped_.push_back(skipped);
}

std::uint64_t Tally::skipped_rows() const {
    std::uint64_t total = 0;
    for (const std::uint64_t count : skips_) total += count;
    return total;
}

std::size_t Tally::BenchIndex(const std::string& name) {
    const auto found = bench_index_.find(name);
    if (found != bench_index_.end()) return found->second;
    // Identities keep their bench in 16 bits, far above kMaxBenches.
    if (bench_index_.size() == kMaxBenches || name.size() > kMaxBenchName) {
        if (others_ == kNoOthers) {
            others_ = benches_.size();
            benches_.push_back(BenchFigures{.name = "…", .others = true});
        }
        return others_;
    }
    bench_index_.emplace(name, benches_.size());
    benches_.push_back(BenchFigures{name});
    return benches_.size() - 1;
}

// The fixture's entry of the bench; 0 while the bench has no fixture named
// (its figures are then the bench's own).
std::size_t Tally::FixtureIndex(BenchFigures& bench, const std::string& name) {
    if (bench.others || (bench.fixtures.empty() && name.empty())) return 0;
    if (bench.fixtures.empty()) {
        // Every unit counted so far ran on no fixture.
        bench.fixtures.push_back(FixtureFigures{
            .outcomes = bench.outcomes, .units = bench.units, .first_pass = bench.first_pass});
    }
    const bool fits = name.size() <= kMaxBenchName;
    for (std::size_t i = 0; i < bench.fixtures.size(); ++i) {
        const FixtureFigures& fixture = bench.fixtures[i];
        if (fits ? !fixture.others && fixture.name == name : fixture.others) return i;
    }
    if (!fits || bench.fixtures.size() >= kMaxFixtures - 1) {
        for (std::size_t i = 0; i < bench.fixtures.size(); ++i) {
            if (bench.fixtures[i].others) return i;
        }
        bench.fixtures.push_back(FixtureFigures{.name = "…", .others = true});
    } else {
        bench.fixtures.push_back(FixtureFigures{name});
    }
    return bench.fixtures.size() - 1;
}

void Tally::CountFirst(std::size_t bench, std::size_t fixture, std::uint8_t outcome, int by) {
    BenchFigures& figures = benches_[bench];
    figures.units += by;
    if (outcome == Index(Outcome::kPass)) figures.first_pass += by;
    if (fixture < figures.fixtures.size()) {
        figures.fixtures[fixture].units += by;
        if (outcome == Index(Outcome::kPass)) figures.fixtures[fixture].first_pass += by;
    }
}

void Tally::Take(const UnitRow& row) {
    ++rows_;
    const std::size_t bench = BenchIndex(row.bench);
    BenchFigures& figures = benches_[bench];
    const std::size_t fixture = FixtureIndex(figures, row.fixture);
    if (!figures.fixtures.empty()) ++figures.fixtures[fixture].outcomes[Index(row.outcome)];
    ++figures.outcomes[Index(row.outcome)];
    ++figures.by_hour[row.end.Hour()][Index(row.outcome)];
    day_set_[row.end.Day()] = true;
    if (row.run_seconds) {
        const std::int64_t seconds = std::clamp<std::int64_t>(*row.run_seconds, 0, kRunTimeLimit);
        std::vector<std::uint32_t>& counts = run_times_[Index(row.outcome)];
        if (counts.empty()) counts.resize(kRunTimeLimit + 1);
        ++counts[seconds];
        ++timed_;
        longest_ = std::max(longest_, *row.run_seconds);
        ListSlow(row);
    }
    if (row.outcome != Outcome::kPass) ListFailure(row);
    if (row.outcome == Outcome::kPass && row.identity_not_accepted) ++unaccepted_passes_;
    if (row.serial_number.empty()) {
        ++unscanned_;
    } else {
        CountIdentity(IdentityKind::kSerialNumber, row.serial_number, row, bench, fixture);
    }
    if (!row.wan_mac.empty()) {
        CountIdentity(IdentityKind::kWanMac, row.wan_mac, row, bench, fixture);
    }
}

void Tally::CountIdentity(IdentityKind kind, const std::string& identity, const UnitRow& row,
                          std::size_t bench, std::size_t fixture) {
    const std::size_t k = static_cast<std::size_t>(kind);
    FirstSighting& first = tables_[k].Find(identity);
    const std::uint32_t start = SinceEpoch(row.start.wall);
    const bool counts_units = kind == IdentityKind::kSerialNumber;
    if (first.seen == 0) {
        first.seen = 1;
        first.start = start;
        first.bench = static_cast<std::uint16_t>(bench);
        first.fixture = static_cast<std::uint16_t>(fixture);
        first.outcome = Index(row.outcome);
        first.unaccepted = row.identity_not_accepted ? 1 : 0;
        if (counts_units) CountFirst(bench, fixture, first.outcome, 1);
        return;
    }
    if (first.seen == 1) ++repeated_[k];
    if (first.seen < 0xFF) ++first.seen;
    const Sighting now{Cut(row.bench), row.start.wall, row.outcome, row.identity_not_accepted};
    const std::pair<std::size_t, std::uint64_t> key{k, first.key};
    if (first.listed != 0) {
        RepeatedIdentity& repeat = repeats_[repeat_index_.at(key)];
        if (repeat.sightings.size() < kMaxSightings) {
            repeat.sightings.push_back(now);
        } else {
            ++repeat.more;
        }
    } else if (repeats_.size() < kMaxRepeats) {
        first.listed = 1;
        repeat_index_.emplace(key, repeats_.size());
        const Sighting earlier{benches_[first.bench].name, first.start + FirstSighting::kEpoch,
                               static_cast<Outcome>(first.outcome), first.unaccepted != 0};
        repeats_.push_back({kind, Cut(identity), {earlier, now}, 0});
    }
    // Files are read day by day, so an earlier run can still come later (from
    // another bench's file of the same day): it becomes the first run.
    if (start < first.start) {
        if (counts_units) {
            CountFirst(first.bench, first.fixture, first.outcome, -1);
            CountFirst(bench, fixture, Index(row.outcome), 1);
        }
        first.start = start;
        first.bench = static_cast<std::uint16_t>(bench);
        first.fixture = static_cast<std::uint16_t>(fixture);
        first.outcome = Index(row.outcome);
        first.unaccepted = row.identity_not_accepted ? 1 : 0;
    }
}

void Tally::ListSlow(const UnitRow& row) {
    if (slowest_.size() == kMaxSlowest) {
        if (*row.run_seconds <= slowest_.front().run_seconds) return;
        std::pop_heap(slowest_.begin(), slowest_.end(), Slower);
        slowest_.pop_back();
    }
    slowest_.push_back(Listed(row));
    std::push_heap(slowest_.begin(), slowest_.end(), Slower);
}

void Tally::ListFailure(const UnitRow& row) {
    ++failures_;
    ended_by_.Add(row.ended_by);
    const std::string_view first_line = FirstLine(row.errors);
    if (!first_line.empty()) error_texts_.Add(first_line);
    if (failures_list_.size() == kMaxFailures) {
        if (row.end.wall < failures_list_.front().end) return;
        std::pop_heap(failures_list_.begin(), failures_list_.end(), LaterEnd);
        failures_list_.pop_back();
    }
    failures_list_.push_back(Listed(row));
    std::push_heap(failures_list_.begin(), failures_list_.end(), LaterEnd);
}

std::vector<BenchFigures> Tally::Benches() const {
    std::vector<BenchFigures> sorted = benches_;
    std::erase_if(sorted, [](const BenchFigures& bench) { return bench.others; });
    std::sort(sorted.begin(), sorted.end(),
              [](const BenchFigures& a, const BenchFigures& b) { return a.name < b.name; });
    for (BenchFigures& bench : sorted) {
        std::sort(bench.fixtures.begin(), bench.fixtures.end(),
                  [](const FixtureFigures& a, const FixtureFigures& b) {
                      return std::pair(a.others, a.name) < std::pair(b.others, b.name);
                  });
    }
    return sorted;
}

BenchFigures Tally::OtherBenches() const {
    return others_ == kNoOthers ? BenchFigures{.others = true} : benches_[others_];
}

OutcomeCounts Tally::outcomes() const {
    OutcomeCounts total{};
    for (const BenchFigures& bench : benches_) {
        for (std::size_t i = 0; i < kOutcomes; ++i) total[i] += bench.outcomes[i];
    }
    return total;
}

std::uint64_t Tally::first_pass() const {
    std::uint64_t total = 0;
    for (const BenchFigures& bench : benches_) total += bench.first_pass;
    return total;
}

std::int64_t Tally::RunTimePercentile(double percent) const {
    if (timed_ == 0) return 0;
    const auto wanted = static_cast<std::uint64_t>(
        std::max(1.0, std::ceil(static_cast<double>(timed_) * percent / 100.0)));
    std::uint64_t seen = 0;
    for (std::int64_t second = 0; second <= kRunTimeLimit; ++second) {
        for (const auto& counts : run_times_) {
            if (!counts.empty()) seen += counts[second];
        }
        if (seen >= wanted) return second;
    }
    return kRunTimeLimit;
}

std::vector<RunTimeBin> Tally::RunTimeBins(std::size_t max_bins) const {
    std::int64_t low = kRunTimeLimit + 1;
    std::int64_t high = -1;
    for (const auto& counts : run_times_) {
        for (std::int64_t second = 0; second < static_cast<std::int64_t>(counts.size()); ++second) {
            if (counts[second] == 0) continue;
            low = std::min(low, second);
            high = std::max(high, second);
        }
    }
    if (high < 0) return {};
    static constexpr std::int64_t kWidths[] = {1,   2,   5,   10,  15,   20,   30,  60,
                                               120, 300, 600, 900, 1800, 3600, 7200};
    std::int64_t width = kWidths[std::size(kWidths) - 1];
    for (const std::int64_t candidate : kWidths) {
        if (high / candidate - low / candidate + 1 <= static_cast<std::int64_t>(max_bins)) {
            width = candidate;
            break;
        }
    }
    std::vector<RunTimeBin> bins;
    for (std::int64_t from = low / width * width; from <= high; from += width) {
        bins.push_back({from, from + width, {}});
    }
    for (std::size_t outcome = 0; outcome < kOutcomes; ++outcome) {
        const auto& counts = run_times_[outcome];
        for (std::int64_t second = 0; second < static_cast<std::int64_t>(counts.size()); ++second) {
            if (counts[second] != 0) {
                bins[(second - bins.front().from) / width].counts[outcome] += counts[second];
            }
        }
    }
    return bins;
}

std::vector<RepeatedIdentity> Tally::Repeats() const {
    std::vector<RepeatedIdentity> sorted = repeats_;
    for (RepeatedIdentity& repeat : sorted) {
        std::stable_sort(repeat.sightings.begin(), repeat.sightings.end(),
                         [](const Sighting& a, const Sighting& b) { return a.start < b.start; });
    }
    return sorted;
}

std::vector<ListedUnit> Tally::Slowest() const {
    std::vector<ListedUnit> sorted = slowest_;
    std::sort(sorted.begin(), sorted.end(), Slower);
    return sorted;
}

std::vector<ListedUnit> Tally::Failures() const {
    std::vector<ListedUnit> sorted = failures_list_;
    std::sort(sorted.begin(), sorted.end(),
              [](const ListedUnit& a, const ListedUnit& b) { return a.end < b.end; });
    return sorted;
}

}  // namespace kx::report
