// The unwritten records' file reads back exactly what was kept, every byte
// and every field, and a file cut short or of another kind is refused whole.
#include "records/unwritten_records.h"

#include <gtest/gtest.h>

#include "records/unit_id.h"

namespace kx::records {
namespace {

using namespace std::chrono_literals;

QueuedRecord Kept(Outcome outcome, EndedBy ended_by, std::string console) {
    QueuedRecord queued;
    UnitRecord& r = queued.record;
    r.unit = 7;
    r.id = NewUnitId();
    r.start = std::chrono::system_clock::from_time_t(1797127872) + 345ms;
    r.end = r.start + 45s;
    r.port = "/dev/ttyUSB0";
    r.model = "KX-R818 V2";
    r.wan_mac = "00:A0:C9:1E:6B:2F";
    r.serial_number = "SN,\"2\"\n序";
    r.outcome = outcome;
    r.ended_by = ended_by;
    r.errors = "WAN MAC地址未扫描\n3\n";
    r.console_bytes = console.size() + 7;
    r.console = {console.substr(0, console.size() / 2), console.substr(console.size() / 2)};
    return queued;
}

TEST(UnwrittenRecordsTest, ReadsBackWhatWasKept) {
    std::string every_byte;
    for (int value = 0; value < 256; ++value) every_byte += static_cast<char>(value);
    std::deque<QueuedRecord> kept;
    kept.push_back(Kept(Outcome::kPass, EndedBy::kVerdict, every_byte + "\n12\n"));
    kept.push_back(Kept(Outcome::kIncomplete, EndedBy::kWindowClosed, ""));
    kept[0].record.run_time = 44123ms;
    kept[0].repeated = "serial number: 2026-12-01.csv 2026-12-01T10:00:00+08:00";
    kept[0].log_path = "2026-12-13/x.log";
    kept[0].log_root = std::filesystem::path(u8"/records/张三");
    kept[1].log_kept = false;
    kept[1].record.unit = 0;  // nobody scanned it
    kept[0].record.fixture = "left\n右";

    std::deque<QueuedRecord> read;
    ASSERT_TRUE(DecodeUnwritten(EncodeUnwritten(kept), &read));
    ASSERT_EQ(read.size(), kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        SCOPED_TRACE(i);
        const UnitRecord& a = kept[i].record;
        const UnitRecord& b = read[i].record;
        EXPECT_EQ(b.start, a.start);
        EXPECT_EQ(b.end, a.end);
        EXPECT_EQ(b.run_time, a.run_time);
        EXPECT_EQ(b.id, a.id);
        EXPECT_EQ(b.unit, a.unit);
        EXPECT_EQ(b.fixture, a.fixture);
        EXPECT_EQ(RecordFields(b, "pc", "log", "r"), RecordFields(a, "pc", "log", "r"));
        std::string joined;
        for (const std::string& chunk : b.console) joined += chunk;
        EXPECT_EQ(joined, a.console[0] + a.console[1]);
        EXPECT_EQ(read[i].repeated, kept[i].repeated);
        EXPECT_EQ(read[i].log_path, kept[i].log_path);
        EXPECT_EQ(read[i].log_root, kept[i].log_root);
        EXPECT_EQ(read[i].log_kept, kept[i].log_kept);
    }
}

TEST(UnwrittenRecordsTest, RefusesAFileCutShortOrOfAnotherKind) {
    std::deque<QueuedRecord> kept;
    kept.push_back(Kept(Outcome::kFail, EndedBy::kReset, "console"));
    const std::string whole = EncodeUnwritten(kept);
    std::deque<QueuedRecord> read;
    ASSERT_TRUE(DecodeUnwritten(whole, &read));
    // Only the format line alone is a whole file (of no records).
    const std::size_t format_line = whole.find('\n') + 1;
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        if (cut != format_line) EXPECT_FALSE(DecodeUnwritten(whole.substr(0, cut), &read)) << cut;
    }
    EXPECT_FALSE(DecodeUnwritten("start,end\r\n", &read));
    std::string wrong_outcome = whole;
    wrong_outcome.replace(wrong_outcome.find("FAIL"), 4, "GOOD");
    EXPECT_FALSE(DecodeUnwritten(wrong_outcome, &read));
    std::string bad_unit = whole;
    bad_unit.replace(bad_unit.rfind("\n7\n") + 1, 1, "x");
    EXPECT_FALSE(DecodeUnwritten(bad_unit, &read));
}

// A file of the first format (no id, no unit number) is still read, and each
// of its records gets an id of its own.
TEST(UnwrittenRecordsTest, ReadsTheFirstFormatGivingEachRecordAnId) {
    std::deque<QueuedRecord> kept;
    kept.push_back(Kept(Outcome::kPass, EndedBy::kVerdict, "console"));
    kept.push_back(Kept(Outcome::kFail, EndedBy::kReset, ""));
    std::string first_format = EncodeUnwritten(kept);
    first_format.replace(0, first_format.find('\n'), "kx-station unwritten records 1");
    for (const QueuedRecord& queued : kept) {
        const std::string tail = "36\n" + queued.record.id + "\n1\n7\n0\n\n";
        first_format.erase(first_format.find(tail), tail.size());
    }
    std::deque<QueuedRecord> read;
    ASSERT_TRUE(DecodeUnwritten(first_format, &read));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].record.serial_number, kept[0].record.serial_number);
    EXPECT_EQ(read[1].record.outcome, Outcome::kFail);
    EXPECT_EQ(read[0].record.id.size(), 36u);
    EXPECT_EQ(read[1].record.id.size(), 36u);
    EXPECT_NE(read[0].record.id, read[1].record.id);
}

// A file of the second format (id and number, no fixture) is read whole,
// its records of no fixture.
TEST(UnwrittenRecordsTest, ReadsTheSecondFormatWithoutFixtures) {
    std::deque<QueuedRecord> kept;
    kept.push_back(Kept(Outcome::kPass, EndedBy::kVerdict, "console"));
    kept.push_back(Kept(Outcome::kFail, EndedBy::kReset, ""));
    std::string second_format = EncodeUnwritten(kept);
    second_format.replace(0, second_format.find('\n'), "kx-station unwritten records 2");
    for (const QueuedRecord& queued : kept) {
        const std::string tail = queued.record.id + "\n1\n7\n0\n\n";
        second_format.replace(second_format.find(tail), tail.size(), queued.record.id + "\n1\n7\n");
    }
    std::deque<QueuedRecord> read;
    ASSERT_TRUE(DecodeUnwritten(second_format, &read));
    ASSERT_EQ(read.size(), 2u);
    for (std::size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read[i].record.id, kept[i].record.id);
        EXPECT_EQ(read[i].record.unit, 7u);
        EXPECT_EQ(read[i].record.fixture, "");
        EXPECT_EQ(read[i].record.serial_number, kept[i].record.serial_number);
    }
}

}  // namespace
}  // namespace kx::records
