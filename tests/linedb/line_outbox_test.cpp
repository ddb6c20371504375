// The outbox on disk: rows survive a restart until they are marked sent, a
// row cut short by a crash does not hide the next one, and a row's text
// comes back byte for byte whatever it holds.
#include "line_outbox.h"

#include <gtest/gtest.h>

#include <fstream>

#include "line_row.h"
#include "temp_dir.h"
#include "unit_id.h"

namespace kx::records {
namespace {

LineRow Row(const std::string& serial) {
    LineRow row;
    row[kLineId] = NewUnitId();
    row[kLineSerialNumber] = serial;
    row[kLineErrors] = "first\r\nsecond\twith \\ and tab";
    return row;
}

std::vector<std::string> Serials(LineOutbox& outbox, std::uintmax_t* end) {
    std::vector<LineRow> rows;
    std::vector<std::string> unreadable;
    std::string error;
    EXPECT_TRUE(outbox.Unsent(100, &rows, &unreadable, end, &error)) << error;
    std::vector<std::string> serials;
    for (const LineRow& row : rows) serials.push_back(row[kLineSerialNumber]);
    return serials;
}

TEST(LineOutboxTest, RowsWaitAcrossRestartsUntilSent) {
    const test::TempDir temp;
    std::string error;
    std::uintmax_t end = 0;
    {
        LineOutbox outbox(temp.path() / "records", "bench-07");
        EXPECT_TRUE(outbox.Empty());
        ASSERT_TRUE(outbox.Append(Row("A"), &error)) << error;
        ASSERT_TRUE(outbox.Append(Row("B"), &error)) << error;
        std::vector<LineRow> first;
        std::vector<std::string> unreadable;
        ASSERT_TRUE(outbox.Unsent(1, &first, &unreadable, &end, &error));
        ASSERT_EQ(first.size(), 1u);
        ASSERT_TRUE(outbox.MarkSent(end, &error)) << error;
    }
    {
        // A restart: only B is still to send.
        LineOutbox outbox(temp.path() / "records", "bench-07");
        EXPECT_FALSE(outbox.Empty());
        EXPECT_EQ(Serials(outbox, &end), std::vector<std::string>{"B"});
        ASSERT_TRUE(outbox.Append(Row("C"), &error));
        EXPECT_EQ(Serials(outbox, &end), (std::vector<std::string>{"B", "C"}));
        ASSERT_TRUE(outbox.MarkSent(end, &error)) << error;
        EXPECT_TRUE(outbox.Empty());
        EXPECT_EQ(std::filesystem::file_size(outbox.file()), 0u);
    }
    LineOutbox outbox(temp.path() / "records", "bench-07");
    EXPECT_TRUE(outbox.Empty());
    EXPECT_TRUE(Serials(outbox, &end).empty());
}

TEST(LineOutboxTest, LineCutByACrashDoesNotHideLaterRows) {
    const test::TempDir temp;
    std::string error;
    LineOutbox outbox(temp.path(), "bench-07");
    ASSERT_TRUE(outbox.Append(Row("A"), &error));
    const std::string lost = EncodeLineRow(Row("lost")).substr(0, 20);
    {
        std::ofstream cut(outbox.file(), std::ios::app | std::ios::binary);
        cut << lost;
    }
    // A bad mark (a crash while it was written) sends everything again.
    std::ofstream(temp.path() / "line-outbox-bench-07.sent") << "garbage";
    LineOutbox again(temp.path(), "bench-07");
    ASSERT_TRUE(again.Append(Row("B"), &error));
    std::uintmax_t end = 0;
    EXPECT_EQ(Serials(again, &end), (std::vector<std::string>{"A", "B"}));
    // The cut line comes back apart, for the sender to set aside.
    std::vector<LineRow> rows;
    std::vector<std::string> unreadable;
    ASSERT_TRUE(again.Unsent(100, &rows, &unreadable, &end, &error)) << error;
    EXPECT_EQ(unreadable, std::vector<std::string>{lost});
    // Another bench sharing the folder keeps an outbox of its own.
    LineOutbox other(temp.path(), "bench/08");
    EXPECT_EQ(other.file(), temp.path() / "line-outbox-bench_08.txt");
    EXPECT_TRUE(other.Empty());
}

TEST(LineOutboxTest, RowTextComesBackByteForByte) {
    LineRow row = Row("KX818V2SN0000012345");
    row[kLineModel] = "KX-R818 V2 \xe6\xa8\xa1\xe5\x9e\x8b";
    row[kLineRunTimeMs] = "";
    row[kLinePort] = "\\t not a tab";
    row[kLineIdentityAccepted] = "yes";
    const std::string line = EncodeLineRow(row);
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    const auto back = DecodeLineRow(line.substr(0, line.size() - 1));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, row);
    EXPECT_FALSE(DecodeLineRow("only\ttwo"));
    EXPECT_FALSE(DecodeLineRow(""));
    // A line of an earlier version, without identity_accepted, is a row
    // that does not say; one more or one fewer column is none.
    const std::string earlier = line.substr(0, line.rfind('\t'));
    const auto old = DecodeLineRow(earlier);
    ASSERT_TRUE(old);
    EXPECT_EQ((*old)[kLineIdentityAccepted], "");
    EXPECT_EQ((*old)[kLineModel], row[kLineModel]);
    EXPECT_FALSE(DecodeLineRow(earlier.substr(0, earlier.rfind('\t'))));
    EXPECT_FALSE(DecodeLineRow(line.substr(0, line.size() - 1) + "\tmore"));
}

TEST(LineRowTest, RecordBecomesItsRow) {
    const test::TempDir temp;
    std::ofstream(temp.path() / "zxrouter.img") << "123456789";
    UnitRecord record;
    record.id = NewUnitId();
    record.start = WallTime(std::chrono::milliseconds(1765592472345));
    record.end = record.start + std::chrono::seconds(90);
    record.run_time = std::chrono::milliseconds(88000);
    record.outcome = Outcome::kPass;
    record.console = {"ab", "c"};
    record.console_bytes = 3;
    ImageCrcs images(temp.path());
    const LineRow row = MakeLineRow(record, "bench-07", &images);
    EXPECT_EQ(row[kLineBench], "bench-07");
    EXPECT_EQ(row[kLineStartedAt], "2025-12-13T02:21:12.345Z");
    EXPECT_EQ(row[kLineEndedAt], "2025-12-13T02:22:42.345Z");
    EXPECT_EQ(row[kLineRunTimeMs], "88000");
    EXPECT_EQ(row[kLineOutcome], "PASS");
    EXPECT_EQ(row[kLineConsoleSha256],
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(row[kLineZxrouterCrc32], "cbf43926");  // the CRC-32 check value
    EXPECT_EQ(row[kLineFirmwareCrc32], "");          // not there
    EXPECT_EQ(row[kLineIdentityAccepted], "no");     // nobody scanned it
    record.unit = 7;
    EXPECT_EQ(MakeLineRow(record, "bench-07", nullptr)[kLineIdentityAccepted], "yes");
    record.console.clear();  // kept without its log
    EXPECT_EQ(MakeLineRow(record, "bench-07", nullptr)[kLineConsoleSha256], "");
    EXPECT_EQ(NewUnitId().size(), 36u);
    EXPECT_NE(NewUnitId(), NewUnitId());
    EXPECT_EQ(NewUnitId()[14], '4');
}

}  // namespace
}  // namespace kx::records
