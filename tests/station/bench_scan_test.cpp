// The bench's scan router over real unit sessions: which fixture a scan
// reaches, and what it does there.
#include "station/bench_scan.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "station/identity_rules.h"
#include "tests/station/recording_listener.h"

namespace kx::test {
namespace {

constexpr std::string_view kSnA = "KXR818V2A2612000001";
constexpr std::string_view kSnB = "KXR818V2A2612000002";

// Three fixtures, "left", "middle" and "right", each a shown session with its
// port open (unless told otherwise) and a recording listener.
class BenchScanTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::vector<BenchScan::Member> members;
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            sessions[i].AddListener(hosts[i]);
            sessions[i].SetDriver(&hosts[i]);
            sessions[i].Shown();
            sessions[i].PortOpened("/dev/ttyUSB" + std::to_string(i));
            members.push_back({kNames[i], &sessions[i]});
        }
        scan = std::make_unique<BenchScan>(
            std::move(members), [this](const NextScan& next) { reports.push_back(next); });
    }

    static constexpr std::array<const char*, 3> kNames = {"left", "middle", "right"};
    std::array<UnitSession, 3> sessions;
    std::array<RecordingListener, 3> hosts;
    std::unique_ptr<BenchScan> scan;
    std::vector<NextScan> reports;
};

TEST_F(BenchScanTest, LabelSelectsItsFixture) {
    scan->Scanned("middle");
    EXPECT_EQ(scan->Selected(), 1);
    EXPECT_EQ(reports.back(), (NextScan{1, "WAN MAC", false, ScanNote::kWan}));
}

TEST_F(BenchScanTest, ScanWithoutLabelIsRefused) {
    for (const char* text : {"00:11:22:AA:BB:CC", "KXR818V2A2612000001", "LEFT", "left "}) {
        SCOPED_TRACE(text);
        scan->Scanned(text);
        EXPECT_EQ(scan->Selected(), -1);
        EXPECT_EQ(reports.back(),
                  (NextScan{-1, "Scan the fixture's label first", true, ScanNote::kLabelFirst}));
        for (const UnitSession& session : sessions) EXPECT_EQ(session.wan_text(), "");
    }
}

TEST_F(BenchScanTest, FixtureThatCannotTakeAUnitIsRefusedAndSelectionStays) {
    // right: its port closed; middle: a unit accepted and waiting for its run.
    sessions[2].PortClosed();
    scan->Scanned("middle");
    scan->Scanned("00:11:22:AA:BB:CC");
    scan->Scanned(kSnA);
    ASSERT_TRUE(sessions[1].accepted());
    scan->Scanned("left");
    struct Case {
        const char* label;
        int named;
        const char* why;
        ScanNote kind;
    };
    for (const Case& c : {Case{"right", 2, "its port is closed", ScanNote::kPortClosed},
                          Case{"middle", 1, "a unit is running", ScanNote::kUnitRunning}}) {
        SCOPED_TRACE(c.label);
        scan->Scanned(c.label);
        EXPECT_EQ(scan->Selected(), 0);
        EXPECT_TRUE(reports.back().refused);
        EXPECT_EQ(reports.back().fixture, 0);
        EXPECT_EQ(reports.back().kind, c.kind);
        EXPECT_EQ(reports.back().named, c.named);
        EXPECT_NE(reports.back().note.find(c.label), std::string::npos) << reports.back().note;
        EXPECT_NE(reports.back().note.find(c.why), std::string::npos) << reports.back().note;
    }
    EXPECT_EQ(sessions[1].wan_text(), "00:11:22:AA:BB:CC");
}

TEST_F(BenchScanTest, SelectedFixtureThatCanNoLongerTakeAUnitIsDropped) {
    scan->Scanned("right");
    scan->DropIfBusy();
    EXPECT_EQ(scan->Selected(), 2);
    sessions[2].PortClosed();
    scan->DropIfBusy();
    EXPECT_EQ(scan->Selected(), -1);
    EXPECT_EQ(reports.back(),
              (NextScan{-1, "Fixture right: its port is closed", true, ScanNote::kPortClosed, 2}));
    // The next scan is refused as with nothing selected.
    scan->Scanned("00:11:22:AA:BB:CC");
    EXPECT_EQ(reports.back().kind, ScanNote::kLabelFirst);
    EXPECT_EQ(sessions[2].wan_text(), "");
}

TEST_F(BenchScanTest, WanThenSnIsAcceptedAndSelectionEnds) {
    struct Case {
        const char* wan_scan;
        const char* wan;  // as the session holds it
    };
    const Case cases[] = {
        {"00:11:22:AA:BB:CC", "00:11:22:AA:BB:CC"},
        {"0011228899ff", "00:11:22:88:99:FF"},          // bare 12, regrouped
        {"00-11-22-aa-bb-cc", "00:11:22:AA:BB:CC"},     // not hex: dropped by the filter
        {"00:11:22:aa:bb:cc:dd", "00:11:22:AA:BB:CC"},  // cut at the field's length
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wan_scan);
        ASSERT_FALSE(sessions[0].accepted());
        scan->Scanned("left");
        scan->Scanned(c.wan_scan);
        EXPECT_EQ(sessions[0].wan_text(), c.wan);
        EXPECT_EQ(reports.back(), (NextScan{0, "serial number", false, ScanNote::kSn}));
        scan->Scanned("kxr818v2a2612000001");
        ASSERT_TRUE(sessions[0].accepted());
        EXPECT_EQ(hosts[0].accepted.back().wan_mac, c.wan);
        EXPECT_EQ(hosts[0].accepted.back().serial_number, kSnA);
        EXPECT_EQ(scan->Selected(), -1);
        EXPECT_EQ(reports.back(),
                  (NextScan{-1, "Scan a fixture's label", false, ScanNote::kLabel}));
        // The unit ends; the fixture takes the next one.
        sessions[0].Reset();
    }
}

TEST_F(BenchScanTest, ShortOrNotHexWanAsksForTheWanAgain) {
    scan->Scanned("left");
    for (const char* text : {"00:11:22", "KXR818V2"}) {
        SCOPED_TRACE(text);
        scan->Scanned(text);
        EXPECT_TRUE(reports.back().refused);
        EXPECT_EQ(reports.back().fixture, 0);
        EXPECT_FALSE(IsCompleteWan(sessions[0].wan_text()));
    }
    // The next scan replaces what the WAN held.
    scan->Scanned("00:11:22:AA:BB:CC");
    EXPECT_EQ(sessions[0].wan_text(), "00:11:22:AA:BB:CC");
}

TEST_F(BenchScanTest, RefusedSnKeepsTheSelection) {
    struct Case {
        const char* name;
        std::string errors;  // in the error list when the SN settles
        const char* sn;
        const char* note;
    };
    const Case cases[] = {
        {"too short", "", "KXR818V2", "too short"},
        {"errors listed", "something failed\n", "KXR818V2A2612000009", "refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scan->Scanned("left");
        scan->Scanned("00:11:22:AA:BB:CC");
        if (!c.errors.empty()) sessions[0].AppendErrors(c.errors);
        scan->Scanned(c.sn);
        EXPECT_FALSE(sessions[0].accepted());
        EXPECT_EQ(scan->Selected(), 0);
        EXPECT_TRUE(reports.back().refused);
        EXPECT_NE(reports.back().note.find(c.note), std::string::npos) << reports.back().note;
        // The next scan is the serial number again, and is taken.
        if (c.errors.empty()) {
            scan->Scanned(kSnA);
            EXPECT_TRUE(sessions[0].accepted());
            sessions[0].Reset();
        }
    }
}

TEST_F(BenchScanTest, RescanningTheLabelStartsTheEntryOver) {
    scan->Scanned("left");
    scan->Scanned("00:11:22:AA:BB:CC");
    scan->Scanned("KXR818");
    scan->Scanned("left");
    EXPECT_EQ(sessions[0].wan_text(), "");
    EXPECT_EQ(sessions[0].sn_text(), "");
    EXPECT_EQ(reports.back(), (NextScan{0, "WAN MAC", false, ScanNote::kWan}));
    scan->Scanned("00:11:22:33:44:55");
    scan->Scanned(kSnA);
    ASSERT_TRUE(sessions[0].accepted());
    EXPECT_EQ(hosts[0].accepted.back().wan_mac, "00:11:22:33:44:55");
}

TEST_F(BenchScanTest, FixturesFedAlternatelyNeverMixTheirIdentities) {
    // Half an entry on each, in turn, before either completes.
    scan->Scanned("left");
    scan->Scanned("00:11:22:AA:BB:01");
    scan->Scanned("right");
    scan->Scanned("00:11:22:AA:BB:02");
    scan->Scanned(kSnB);
    scan->Scanned("left");  // starts left's entry over
    scan->Scanned("00:11:22:AA:BB:01");
    scan->Scanned(kSnA);
    ASSERT_EQ(hosts[0].accepted.size(), 1U);
    ASSERT_EQ(hosts[2].accepted.size(), 1U);
    EXPECT_EQ(hosts[0].accepted[0].wan_mac, "00:11:22:AA:BB:01");
    EXPECT_EQ(hosts[0].accepted[0].serial_number, kSnA);
    EXPECT_EQ(hosts[0].accepted[0].port, "/dev/ttyUSB0");
    EXPECT_EQ(hosts[2].accepted[0].wan_mac, "00:11:22:AA:BB:02");
    EXPECT_EQ(hosts[2].accepted[0].serial_number, kSnB);
    EXPECT_EQ(hosts[2].accepted[0].port, "/dev/ttyUSB2");
    EXPECT_TRUE(hosts[1].accepted.empty());
    EXPECT_EQ(sessions[1].wan_text(), "");
}

TEST(BenchScanFilterTest, WanAndSnAsTheFieldsTakeThem) {
    struct Case {
        std::string scan;
        std::string wan;
        std::string sn;
    };
    const Case cases[] = {
        {"00a0c91e6b2f", "00A0C91E6B2F", "00A0C91E6B2F"},
        {"00 a0\tc9", "00A0C9", "00 A0\tC9"},
        {"12\b3", "13", "12\b3"},
        {"\xE4\xB8\xAD"
         "ab",
         "AB",
         "\xE4\xB8\xAD"
         "AB"},
        {std::string(30, 'a'), std::string(17, 'A'), std::string(21, 'A')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scan);
        EXPECT_EQ(BenchScan::FilterWan(c.scan), c.wan);
        EXPECT_EQ(BenchScan::FilterSn(c.scan), c.sn);
    }
}

}  // namespace
}  // namespace kx::test
