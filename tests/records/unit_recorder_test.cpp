// How the window's reports become records: where a unit begins and ends, and
// which console bytes are its own.
#include "records/unit_recorder.h"

#include <gtest/gtest.h>

#include <vector>

namespace kx::records {
namespace {

using std::chrono::milliseconds;

struct SinkLog : RecordSink {
    void UnitAccepted(std::uint64_t unit, const std::string& wan_mac,
                      const std::string& serial_number) override {
        accepted.push_back({unit, wan_mac, serial_number});
    }
    void UnitEnded(UnitRecord record) override { ended.push_back(std::move(record)); }

    struct Accepted {
        std::uint64_t unit;
        std::string wan_mac;
        std::string serial_number;
    };
    std::vector<Accepted> accepted;
    std::vector<UnitRecord> ended;
};

std::string Joined(const UnitRecord& record) {
    std::string bytes;
    for (const std::string& chunk : record.console) bytes += chunk;
    return bytes;
}

class UnitRecorderTest : public ::testing::Test {
  protected:
    UnitRecorderTest()
        : recorder(sink, RecorderClocks{[this] { return WallTime(milliseconds(now)); },
                                        [this] {
                                            return std::chrono::steady_clock::time_point(
                                                milliseconds(now));
                                        }}) {}

    static UnitContext Unit(const std::string& serial) {
        return {"/dev/ttyUSB0", "KX-R818 V2", "00:A0:C9:1E:6B:2F", serial};
    }

    long long now = 1000;
    SinkLog sink;
    UnitRecorder recorder;
};

TEST_F(UnitRecorderTest, AcceptedUnitToVerdictKeepsItsOwnBytes) {
    recorder.Received("before the scan");
    recorder.Accepted(Unit("SN1"));
    ASSERT_EQ(sink.accepted.size(), 1u);
    EXPECT_EQ(sink.accepted[0].serial_number, "SN1");
    now = 3000;
    const std::string raw("menu\r\0\xff", 7);
    recorder.Received(raw);
    recorder.Received("Booting image at");
    now = 48500;
    recorder.Verdict(true, {}, "");

    ASSERT_EQ(sink.ended.size(), 1u);
    const UnitRecord& record = sink.ended[0];
    EXPECT_EQ(record.unit, 1u);
    EXPECT_EQ(record.outcome, Outcome::kPass);
    EXPECT_EQ(record.ended_by, EndedBy::kVerdict);
    EXPECT_EQ(record.serial_number, "SN1");
    EXPECT_EQ(record.port, "/dev/ttyUSB0");
    EXPECT_EQ(record.start, WallTime(milliseconds(1000)));
    EXPECT_EQ(record.end, WallTime(milliseconds(48500)));
    ASSERT_TRUE(record.run_time.has_value());
    EXPECT_EQ(*record.run_time, milliseconds(45500));
    EXPECT_EQ(Joined(record), raw + "Booting image at");
    EXPECT_EQ(record.console_bytes, raw.size() + 16);
    EXPECT_FALSE(recorder.UnitActive());

    // Boot lines after the verdict belong to no unit.
    recorder.Received("Starting kernel");
    recorder.Accepted(Unit("SN2"));
    recorder.Verdict(false, {}, "WAN MAC地址未扫描");
    ASSERT_EQ(sink.ended.size(), 2u);
    EXPECT_EQ(sink.ended[1].outcome, Outcome::kFail);
    EXPECT_EQ(sink.ended[1].errors, "WAN MAC地址未扫描");
    EXPECT_EQ(Joined(sink.ended[1]), "");
    EXPECT_FALSE(sink.ended[1].run_time.has_value());
}

TEST_F(UnitRecorderTest, RunsEndedOtherwiseAreIncomplete) {
    const struct {
        const char* name;
        EndedBy cause;
    } cases[] = {{"reset", EndedBy::kReset},
                 {"port closed", EndedBy::kPortClosed},
                 {"window closed", EndedBy::kWindowClosed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SinkLog log;
        UnitRecorder recorder(log);
        recorder.Accepted(Unit("SN1"));
        recorder.Received("Please choose the operation");
        recorder.Ended(c.cause, "errors shown");
        ASSERT_EQ(log.ended.size(), 1u);
        EXPECT_EQ(log.ended[0].outcome, Outcome::kIncomplete);
        EXPECT_EQ(log.ended[0].ended_by, c.cause);
        EXPECT_EQ(log.ended[0].errors, "errors shown");
        EXPECT_EQ(Joined(log.ended[0]), "Please choose the operation");
        // Ending again with no unit records nothing.
        recorder.Ended(c.cause, "");
        EXPECT_EQ(log.ended.size(), 1u);
    }
}

TEST_F(UnitRecorderTest, NewAcceptanceEndsTheUnitStillRunning) {
    recorder.Accepted(Unit("SN1"));
    recorder.Received("U-Boot 1.1.3");
    recorder.Accepted(Unit("SN1"));
    ASSERT_EQ(sink.ended.size(), 1u);
    EXPECT_EQ(sink.ended[0].ended_by, EndedBy::kNewUnitAccepted);
    EXPECT_EQ(sink.ended[0].outcome, Outcome::kIncomplete);
    EXPECT_EQ(sink.ended[0].unit, 1u);
    EXPECT_TRUE(recorder.UnitActive());
    ASSERT_EQ(sink.accepted.size(), 2u);
    EXPECT_EQ(sink.accepted[1].unit, 2u);
}

TEST_F(UnitRecorderTest, VerdictOnUnitNobodyScannedIsRecorded) {
    recorder.Received("old boot lines");
    recorder.PortOpened();
    now = 2000;
    recorder.Received("Please choose the operation");
    now = 5000;
    recorder.Received("Booting image at");
    recorder.Verdict(true, UnitContext{"/dev/ttyS0", "KX-R818 V2", "", ""}, "");
    ASSERT_EQ(sink.ended.size(), 1u);
    const UnitRecord& record = sink.ended[0];
    EXPECT_EQ(record.unit, 0u);
    EXPECT_EQ(record.port, "/dev/ttyS0");
    EXPECT_EQ(record.serial_number, "");
    EXPECT_EQ(record.start, WallTime(milliseconds(2000)));
    EXPECT_EQ(Joined(record),
              "Please choose the operation"
              "Booting image at");
    EXPECT_TRUE(sink.accepted.empty());
}

TEST_F(UnitRecorderTest, NothingAfterTheWindowClosed) {
    recorder.Ended(EndedBy::kWindowClosed, "");
    recorder.Accepted(Unit("SN1"));
    recorder.Received("late chunk");
    recorder.Verdict(true, {}, "");
    EXPECT_TRUE(sink.ended.empty());
    EXPECT_TRUE(sink.accepted.empty());
}

TEST_F(UnitRecorderTest, KeptBytesAreLimitedButAllCounted) {
    recorder.Accepted(Unit("SN1"));
    const std::string mebibyte(std::size_t{1} << 20, 'x');
    const std::size_t chunks = UnitRecorder::kMaxKeptBytes / mebibyte.size() + 2;
    for (std::size_t i = 0; i < chunks; ++i) recorder.Received(mebibyte);
    recorder.Ended(EndedBy::kReset, "");
    ASSERT_EQ(sink.ended.size(), 1u);
    EXPECT_EQ(sink.ended[0].console_bytes, chunks * mebibyte.size());
    EXPECT_EQ(Joined(sink.ended[0]).size(), UnitRecorder::kMaxKeptBytes);
}

// Recorders sharing one sink (a bench's fixtures) number their units from
// one series, and each record names its recorder's fixture; a recorder with
// none set records none, as a one-unit station does.
TEST(UnitRecorderFixturesTest, RecordersOfOneSinkNumberApartAndNameTheirFixture) {
    SinkLog sink;
    UnitRecorder left(sink);
    UnitRecorder right(sink);
    UnitRecorder plain(sink);
    left.SetFixture("left");
    right.SetFixture("right");
    const UnitContext unit{"/dev/ttyUSB0", "KX-R818 V2", "00:A0:C9:1E:6B:2F", "SN1"};
    left.Accepted(unit);
    right.Accepted(unit);
    plain.Accepted(unit);
    left.Accepted(unit);  // the first ends as incomplete
    right.Verdict(true, {}, "");
    plain.Verdict(false, {}, "E");
    left.Ended(EndedBy::kReset, "");
    right.Received("nobody scanned this one");
    right.Verdict(false, unit, "E");

    std::vector<std::uint64_t> numbers;
    for (const auto& accepted : sink.accepted) numbers.push_back(accepted.unit);
    EXPECT_EQ(numbers, (std::vector<std::uint64_t>{1, 2, 3, 4}));
    const struct {
        std::uint64_t unit;
        const char* fixture;
    } expected[] = {{1, "left"}, {2, "right"}, {3, ""}, {4, "left"}, {0, "right"}};
    ASSERT_EQ(sink.ended.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sink.ended[i].unit, expected[i].unit);
        EXPECT_EQ(sink.ended[i].fixture, expected[i].fixture);
    }
}

}  // namespace
}  // namespace kx::records
