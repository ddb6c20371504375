// The records' listener on a real unit session: what each unit's record says
// after the session's events, and the note of a unit programmed without an
// accepted identity.
#include "records/session_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "station/unit_session.h"

namespace kx::records {
namespace {

struct Sink : RecordSink {
    void UnitAccepted(std::uint64_t /*unit*/, const std::string& /*wan_mac*/,
                      const std::string& /*serial_number*/) override {}
    void UnitEnded(UnitRecord record) override { ended.push_back(std::move(record)); }
    std::vector<UnitRecord> ended;
};

constexpr std::string_view kWan = "00:A0:C9:1E:6B:2F";
constexpr std::string_view kSn = "KX818V2SN0000012345";

class SessionRecordsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        session.AddListener(listener);
        session.Shown();
        session.PortNamed("/dev/ttyS0");
        session.ModelChosen("KX-R818 V2");
    }

    void Scan() {
        session.WanTextChanged(kWan);
        session.SnTextChanged(kSn);
        session.SnSettled();
        ASSERT_TRUE(session.accepted());
    }

    // The unit's run from its first text through row 6 to the verdict.
    void RunToVerdict() {
        session.Received("U-Boot\r\n");
        session.state().StepIndex = 6;
        session.Received("MT7628 # ");
        session.state().StepIndex = static_cast<std::int32_t>(session.script().PromptList.size());
        session.Received("Booting image at");
        ASSERT_EQ(session.state().StepIndex, -1) << "no verdict";
    }

    Sink sink;
    UnitRecorder recorder{sink};
    std::vector<std::string> notes;
    SessionRecords listener{recorder, [this](const std::string& line) { notes.push_back(line); }};
    UnitSession session;
};

TEST_F(SessionRecordsTest, ScannedUnitKeepsItsIdentityAndNeedsNoNote) {
    session.PortOpened("/dev/ttyS0");
    Scan();
    RunToVerdict();
    ASSERT_EQ(sink.ended.size(), 1u);
    EXPECT_NE(sink.ended[0].unit, 0u);
    EXPECT_EQ(sink.ended[0].wan_mac, kWan);
    EXPECT_EQ(sink.ended[0].serial_number, kSn);
    EXPECT_EQ(sink.ended[0].model, "KX-R818 V2");
    EXPECT_EQ(sink.ended[0].outcome, Outcome::kPass);
    EXPECT_TRUE(notes.empty());
}

// The port's opening empties the fields and drops the scan made while it was
// closed: the unit is programmed with empty texts and recorded so.
TEST_F(SessionRecordsTest, ScanDroppedByThePortOpeningIsNotRecordedAsAccepted) {
    Scan();
    session.PortOpened("/dev/ttyS1");
    RunToVerdict();
    ASSERT_EQ(sink.ended.size(), 1u) << "the dropped scan leaves no record of its own";
    const UnitRecord& record = sink.ended[0];
    EXPECT_EQ(record.unit, 0u) << "nobody scanned it";
    EXPECT_EQ(record.wan_mac, "");
    EXPECT_EQ(record.serial_number, "");
    EXPECT_EQ(record.port, "/dev/ttyS1");
    EXPECT_EQ(record.outcome, Outcome::kPass);
    EXPECT_EQ(notes, (std::vector<std::string>{"Programmed without an accepted identity: WAN MAC "
                                               "(none), serial number (none)"}));
}

TEST_F(SessionRecordsTest, ResetEndsTheScannedUnitWithTheErrorsShown) {
    session.PortOpened("/dev/ttyS0");
    Scan();
    session.Received("U-Boot\r\n");
    session.AppendErrors("first\nsecond\n");
    session.Reset();
    ASSERT_EQ(sink.ended.size(), 1u);
    EXPECT_EQ(sink.ended[0].outcome, Outcome::kIncomplete);
    EXPECT_EQ(sink.ended[0].ended_by, EndedBy::kReset);
    EXPECT_EQ(sink.ended[0].errors, "first\nsecond");
    EXPECT_EQ(sink.ended[0].wan_mac, kWan);
}

TEST_F(SessionRecordsTest, WindowGoneEndsTheUnitOnce) {
    session.PortOpened("/dev/ttyS0");
    Scan();
    listener.WindowGone(session.errors());
    session.WindowClosing();
    ASSERT_EQ(sink.ended.size(), 1u);
    EXPECT_EQ(sink.ended[0].ended_by, EndedBy::kWindowClosed);
}

}  // namespace
}  // namespace kx::records
