// The figures from tables of units: per bench and per hour, first-pass yield
// across benches, repeated identities, run times, failures.
#include "report/tally.h"

#include <gtest/gtest.h>

namespace kx::report {
namespace {

constexpr auto P = Outcome::kPass;
constexpr auto F = Outcome::kFail;
constexpr auto I = Outcome::kIncomplete;

struct In {
    const char* bench;
    const char* start;  // "HH:MM" on 2026-12-13, +08:00
    int run_seconds;    // -1: none
    Outcome outcome;
    const char* serial;
    const char* wan;
    const char* errors = "";
};

Tally Count(std::initializer_list<In> table) {
    Tally tally;
    for (const In& in : table) {
        UnitRow row;
        row.bench = in.bench;
        row.start = *ParseStamp(std::string("2026-12-13T") + in.start + ":00+08:00");
        row.end = row.start;
        row.end.wall += std::max(in.run_seconds, 0);
        if (in.run_seconds >= 0) row.run_seconds = in.run_seconds;
        row.outcome = in.outcome;
        row.serial_number = in.serial;
        row.wan_mac = in.wan;
        row.ended_by = in.outcome == I ? "reset" : "verdict";
        row.errors = in.errors;
        tally.Take(row);
    }
    return tally;
}

TEST(TallyTest, CountsOutcomesPerBenchAndHour) {
    const Tally tally = Count({{"b2", "09:10", 45, P, "S1", "M1"},
                               {"b1", "09:20", 45, F, "S2", "M2", "TFTP timeout"},
                               {"b1", "10:05", 45, P, "S3", "M3"},
                               {"b1", "10:59", 120, I, "S4", "M4"},
                               {"b1", "11:00", -1, P, "", ""}});
    const auto benches = tally.Benches();
    ASSERT_EQ(benches.size(), 2u);
    EXPECT_EQ(benches[0].name, "b1");
    EXPECT_EQ(benches[0].outcomes, (OutcomeCounts{2, 1, 1}));
    EXPECT_EQ(benches[0].by_hour[9], (OutcomeCounts{0, 1, 0}));
    EXPECT_EQ(benches[0].by_hour[10], (OutcomeCounts{1, 0, 0}));
    EXPECT_EQ(benches[0].by_hour[11], (OutcomeCounts{1, 0, 1}));  // ended at 11:01
    EXPECT_EQ(benches[1].by_hour[9], (OutcomeCounts{1, 0, 0}));
    EXPECT_EQ(tally.outcomes(), (OutcomeCounts{3, 1, 1}));
    EXPECT_EQ(tally.rows(), 5u);
    EXPECT_EQ(tally.unscanned(), 1u);
    EXPECT_EQ(tally.days(), 1u);
    EXPECT_EQ(tally.failures(), 2u);
    EXPECT_EQ(tally.ended_by().Count("reset"), 1u);
    EXPECT_EQ(tally.ended_by().Count("verdict"), 1u);
}

TEST(TallyTest, FirstPassYieldCountsEachUnitOnceByItsFirstRun) {
    const Tally tally = Count({{"b1", "08:00", 45, F, "S1", "M1"},  // S1 fails on b1...
                               {"b2", "08:30", 45, P, "S1", "M1"},  // ...passes on b2
                               {"b1", "09:00", 45, P, "S2", "M2"},
                               {"b2", "09:00", 30, I, "S3", "M3"},  // reset, then passes
                               {"b2", "09:10", 45, P, "S3", "M3"},
                               {"b2", "10:00", 45, P, "S4", "M4"},
                               {"b1", "07:00", 45, P, "S4", "M4"}});  // an earlier run read later
    const auto benches = tally.Benches();
    EXPECT_EQ(tally.units(), 4u);
    EXPECT_EQ(tally.first_pass(), 2u);  // S2, S4
    EXPECT_EQ(benches[0].units, 3u);    // S1, S2, S4 first ran on b1
    EXPECT_EQ(benches[0].first_pass, 2u);
    EXPECT_EQ(benches[1].units, 1u);  // S3
    EXPECT_EQ(benches[1].first_pass, 0u);
}

// A bench of fixtures: each fixture's runs and first runs under its bench,
// its units of no fixture (before the fixtures came) apart; a bench without
// fixtures has none listed.
TEST(TallyTest, CountsEachFixtureUnderItsBench) {
    const auto take = [](Tally& tally, const char* bench, const char* fixture, const char* start,
                         Outcome outcome, const char* serial) {
        UnitRow row;
        row.bench = bench;
        row.fixture = fixture;
        row.start = *ParseStamp(std::string("2026-12-13T") + start + ":00+08:00");
        row.end = row.start;
        row.outcome = outcome;
        row.serial_number = serial;
        tally.Take(row);
    };
    Tally tally;
    take(tally, "b1", "", "07:00", P, "S0");  // before the bench had fixtures
    take(tally, "b1", "right", "08:00", F, "S1");
    take(tally, "b1", "left", "08:01", P, "S2");
    take(tally, "b1", "left", "08:02", P, "S1");  // S1 again: its first run failed on right
    take(tally, "b1", "right", "08:03", I, "S3");
    take(tally, "b2", "", "08:00", P, "S4");
    take(tally, "b1", "left", "06:00", F, "S4");  // an earlier run read later: S4's first
    const auto benches = tally.Benches();
    ASSERT_EQ(benches.size(), 2u);
    EXPECT_TRUE(benches[1].fixtures.empty());
    const struct {
        const char* name;
        OutcomeCounts outcomes;
        std::uint64_t units;
        std::uint64_t first_pass;
    } expected[] = {
        {"", {1, 0, 0}, 1, 1},       // S0
        {"left", {2, 1, 0}, 2, 1},   // S2, S4 (failed first)
        {"right", {0, 1, 1}, 2, 0},  // S1, S3
    };
    ASSERT_EQ(benches[0].fixtures.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        const FixtureFigures& fixture = benches[0].fixtures[i];
        EXPECT_EQ(fixture.name, expected[i].name);
        EXPECT_EQ(fixture.outcomes, expected[i].outcomes);
        EXPECT_EQ(fixture.units, expected[i].units);
        EXPECT_EQ(fixture.first_pass, expected[i].first_pass);
    }
    EXPECT_EQ(benches[0].units, 5u);
    EXPECT_EQ(benches[0].first_pass, 2u);
    EXPECT_EQ(benches[1].units, 0u);
}

// A bench's fixtures are counted one by one up to a bound, the rest (and a
// name too long) together, in the same 16 bytes per identity.
TEST(TallyTest, KeepsTheFixturesOfABenchBounded) {
    Tally tally;
    const std::size_t names = Tally::kMaxFixtures + 10;
    UnitRow row;
    row.bench = "b1";
    row.start = *ParseStamp("2026-12-13T08:00:00+08:00");
    row.end = row.start;
    row.outcome = P;
    for (std::size_t i = 0; i < names; ++i) {
        row.fixture = "f" + std::to_string(1000 + i);
        row.serial_number = "S" + std::to_string(i);
        tally.Take(row);
    }
    row.fixture = std::string(Tally::kMaxBenchName + 1, 'x');
    row.serial_number = "S-LONG";
    tally.Take(row);
    const auto benches = tally.Benches();
    ASSERT_EQ(benches.size(), 1u);
    const auto& fixtures = benches[0].fixtures;
    ASSERT_EQ(fixtures.size(), Tally::kMaxFixtures);
    EXPECT_EQ(fixtures[0].name, "");  // no fixture: no runs
    EXPECT_EQ(fixtures[0].rows(), 0u);
    EXPECT_EQ(fixtures[1].name, "f1000");
    const FixtureFigures& others = fixtures.back();
    EXPECT_TRUE(others.others);
    const std::uint64_t named = Tally::kMaxFixtures - 2;  // but no fixture and the others
    EXPECT_EQ(others.rows(), names - named + 1);
    EXPECT_EQ(others.units, names - named + 1);
    EXPECT_EQ(others.first_pass, names - named + 1);
    EXPECT_EQ(benches[0].units, names + 1);
    EXPECT_EQ(sizeof(FirstSighting), 16u);
}

TEST(TallyTest, ListsIdentitiesSeenMoreThanOnceWithBenchAndTime) {
    const Tally tally = Count({{"b1", "08:00", 45, P, "S1", "M1"},
                               {"b2", "09:00", 45, P, "S2", "M1"},  // same MAC, other serial
                               {"b2", "10:00", 45, F, "S1", "M3"},
                               {"b1", "11:00", 45, P, "S1", "M4"},
                               {"b1", "12:00", 45, P, "S5", "M5"}});
    EXPECT_EQ(tally.repeated(IdentityKind::kSerialNumber), 1u);
    EXPECT_EQ(tally.repeated(IdentityKind::kWanMac), 1u);
    const auto repeats = tally.Repeats();
    ASSERT_EQ(repeats.size(), 2u);
    EXPECT_EQ(repeats[0].kind, IdentityKind::kWanMac);
    EXPECT_EQ(repeats[0].identity, "M1");
    EXPECT_EQ(repeats[1].identity, "S1");
    ASSERT_EQ(repeats[1].sightings.size(), 3u);
    const char* benches[] = {"b1", "b2", "b1"};
    const char* times[] = {"08:00", "10:00", "11:00"};
    const Outcome outcomes[] = {P, F, P};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(repeats[1].sightings[i].bench, benches[i]);
        EXPECT_EQ(WallText(repeats[1].sightings[i].start),
                  std::string("2026-12-13 ") + times[i] + ":00");
        EXPECT_EQ(repeats[1].sightings[i].outcome, outcomes[i]);
    }
}

// A PASS judged without an accepted scan counts apart, and its sighting says
// so, first or later.
TEST(TallyTest, MarksAPassWithoutAnAcceptedIdentity) {
    Tally tally;
    for (const auto& [start, not_accepted] :
         {std::pair{"09:00", true}, {"10:00", false}, {"11:00", true}, {"12:00", false}}) {
        UnitRow row;
        row.bench = "b1";
        row.start = *ParseStamp(std::string("2026-12-13T") + start + ":00+08:00");
        row.end = row.start;
        row.outcome = P;
        row.serial_number = "S1";
        row.identity_not_accepted = not_accepted;
        tally.Take(row);
    }
    EXPECT_EQ(tally.unaccepted_passes(), 2u);
    const auto repeats = tally.Repeats();
    ASSERT_EQ(repeats.size(), 1u);
    std::vector<bool> marked;
    for (const Sighting& sighting : repeats[0].sightings) marked.push_back(sighting.unaccepted);
    EXPECT_EQ(marked, (std::vector<bool>{true, false, true, false}));
}

TEST(TallyTest, RunTimesSpreadAndSlowest) {
    Tally tally;
    UnitRow row;
    row.bench = "b";
    row.start = *ParseStamp("2026-12-13T08:00:00Z");
    row.end = row.start;
    for (int i = 1; i <= 100; ++i) {  // 41..140 s, one unit each
        row.run_seconds = 40 + i;
        row.serial_number = "S" + std::to_string(i);
        row.outcome = i % 10 == 0 ? F : P;
        tally.Take(row);
    }
    EXPECT_EQ(tally.timed(), 100u);
    EXPECT_EQ(tally.RunTimePercentile(50), 90);
    EXPECT_EQ(tally.RunTimePercentile(90), 130);
    EXPECT_EQ(tally.RunTimePercentile(100), 140);
    EXPECT_EQ(tally.longest(), 140);
    const auto bins = tally.RunTimeBins(12);
    ASSERT_EQ(bins.size(), 11u);  // 10 s wide, 40 to 150; 5 s would take 21
    EXPECT_EQ(bins.front().from, 40);
    EXPECT_EQ(bins.back().to, 150);
    EXPECT_EQ(bins[0].counts, (OutcomeCounts{9, 0, 0}));  // 41..49
    EXPECT_EQ(bins[1].counts, (OutcomeCounts{9, 1, 0}));  // 50..59, 50 failed
    const auto slowest = tally.Slowest();
    ASSERT_EQ(slowest.size(), Tally::kMaxSlowest);
    EXPECT_EQ(slowest.front().run_seconds, 140);
    EXPECT_EQ(slowest.back().run_seconds, 140 - static_cast<int>(Tally::kMaxSlowest) + 1);
}

TEST(TallyTest, KeepsTheLatestFailuresAndCountsTheirErrors) {
    Tally tally;
    UnitRow row;
    row.bench = "b";
    row.outcome = F;
    row.ended_by = "verdict";
    const std::size_t total = Tally::kMaxFailures + 50;
    for (std::size_t i = 0; i < total; ++i) {
        row.start = *ParseStamp("2026-12-13T00:00:00Z");
        row.start.wall += static_cast<WallSeconds>(i) * 60;
        row.end = row.start;
        row.errors = i % 3 == 0 ? "TFTP timeout\nretry" : "\nMAC write failed";
        tally.Take(row);
    }
    EXPECT_EQ(tally.failures(), total);
    const auto failures = tally.Failures();
    ASSERT_EQ(failures.size(), Tally::kMaxFailures);
    EXPECT_EQ(failures.front().end,
              row.end.wall - static_cast<WallSeconds>(Tally::kMaxFailures - 1) * 60);
    EXPECT_EQ(failures.back().end, row.end.wall);
    const auto top = tally.TopErrors(5);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0], (std::pair<std::string, std::uint64_t>{"MAC write failed", 166}));
    EXPECT_EQ(top[1], (std::pair<std::string, std::uint64_t>{"TFTP timeout", 84}));
}

// Whatever the rows hold, what the tally keeps is bounded: benches past
// kMaxBenches names, or with a name no host has, are counted together; texts
// past their cap share a count; a listed unit keeps the start of its texts.
TEST(TallyTest, KeepsBoundedFiguresWhateverTheRowsHold) {
    Tally tally;
    UnitRow row;
    row.start = *ParseStamp("2026-12-13T10:00:00+08:00");
    row.end = row.start;
    row.outcome = F;
    const std::size_t benches = Tally::kMaxBenches + 20;
    for (std::size_t i = 0; i < benches; ++i) {
        row.bench = "bench-" + std::to_string(i);
        row.serial_number = "SN" + std::to_string(i);
        row.ended_by = "ended " + std::to_string(i);
        tally.Take(row);
    }
    row.end.wall += 60;  // the latest failures
    row.bench = std::string(Tally::kMaxBenchName + 1, 'b');
    row.serial_number = std::string(5000, 's');
    row.wan_mac = std::string(5000, 'm');
    row.ended_by = std::string(5000, 'e');
    row.errors = std::string(5000, 'x');
    tally.Take(row);
    tally.Take(row);

    EXPECT_EQ(tally.rows(), benches + 2);
    EXPECT_EQ(tally.Benches().size(), Tally::kMaxBenches);
    const BenchFigures others = tally.OtherBenches();
    EXPECT_TRUE(others.others);
    EXPECT_EQ(others.outcomes, (OutcomeCounts{0, 22, 0}));
    EXPECT_EQ(others.units, 21u);  // the long serial number twice
    EXPECT_EQ(tally.units(), benches + 1);
    EXPECT_EQ(tally.outcomes(), (OutcomeCounts{0, benches + 2, 0}));

    EXPECT_EQ(tally.ended_by().total(), benches + 2);
    EXPECT_EQ(tally.ended_by().overflow(), benches + 2 - Tally::kMaxEndedByTexts);
    EXPECT_EQ(tally.ended_by().Top(3).size(), 3u);

    const ListedUnit last = tally.Failures().back();
    EXPECT_EQ(last.bench.size(), Tally::kMaxListedText);
    EXPECT_EQ(last.serial_number.size(), Tally::kMaxListedText);
    EXPECT_EQ(last.wan_mac.size(), Tally::kMaxListedText);
    EXPECT_EQ(last.ended_by.size(), Tally::kMaxListedText);
    EXPECT_LE(last.errors.size(), 2000u);
    const auto repeats = tally.Repeats();
    ASSERT_EQ(repeats.size(), 2u);  // the long serial number and the long MAC
    EXPECT_EQ(repeats[0].identity.size(), Tally::kMaxListedText);
    EXPECT_EQ(repeats[0].sightings[1].bench.size(), Tally::kMaxListedText);
}

TEST(TallyTest, TextsAreCutWhereACharacterBegins) {
    EXPECT_EQ(CutText("abc", 5), "abc");
    EXPECT_EQ(CutText("abcdef", 3), "abc");
    EXPECT_EQ(CutText("ab\u4e2d", 3), "ab");  // 中 is three bytes
    EXPECT_EQ(CutText("ab\u4e2d", 4), "ab");
    EXPECT_EQ(CutText("ab\u4e2d", 5), "ab\u4e2d");
}

}  // namespace
}  // namespace kx::report
