// The outbox on disk: rows survive a restart until they are marked sent, a
// row cut short by a crash does not hide the next one, and a row's text
// comes back byte for byte whatever it holds.
#include "linedb/line_outbox.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>

#include "linedb/line_row.h"
#include "records/unit_id.h"
#include "tests/support/temp_dir.h"

namespace kx::linedb {
namespace {

using records::NewUnitId;
using records::Outcome;
using records::UnitRecord;
using records::WallTime;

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
    EXPECT_EQ(other.file(), temp.path() / (LineOutboxName("bench/08") + ".txt"));
    EXPECT_TRUE(other.Empty());
}

std::string Folded(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Bench names that shared an outbox before (the same safe file-name part,
// the same first 64 characters, or, on Windows, the same name but for case)
// have files of their own; a name that is a file name as it stands keeps it.
TEST(LineOutboxTest, NoTwoBenchNamesShareFiles) {
    const std::string long_name(64, 'b');
    const struct {
        std::string first;
        std::string second;
    } pairs[] = {
        {"bench/1", "bench:1"},
        {"bench 1", "bench_1"},
        {"\xe5\xb7\xa5\xe4\xbd\x8d1", "\xe5\x8f\xb0\xe4\xbd\x8d1"},  // 工位1, 台位1
        {long_name + "1", long_name + "2"},
        {"Bench-1", "bench-1"},
        {"BENCH-PC", "bench-pc"},
        {"bench-1", "bench-1~" + LineOutboxName("Bench-1").substr(20)},
        {"", "no-serial"},
    };
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair.first + " / " + pair.second);
        const std::string first = LineOutboxName(pair.first);
        const std::string second = LineOutboxName(pair.second);
        EXPECT_NE(Folded(first), Folded(second));
        for (const std::string& name : {first, second}) {
            EXPECT_EQ(name.rfind("line-outbox-", 0), 0u) << name;
            EXPECT_LE(name.size(), 12u + 64 + 17) << name;
            EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                             "0123456789-_.~"),
                      std::string::npos)
                << name;
        }
    }
    EXPECT_EQ(LineOutboxName("bench-07"), "line-outbox-bench-07");
    EXPECT_EQ(LineOutboxName("bench/1"), LineOutboxName("bench/1"));
}

// An earlier version's outbox, named after the safe part alone, possibly
// shared by two benches: each bench takes its own unsent rows from it at
// its first use, and the other bench's rows wait there for that bench.
TEST(LineOutboxTest, EarlierSharedOutboxIsTakenOverBenchByBench) {
    const test::TempDir temp;
    const auto row = [](const std::string& bench, const std::string& serial) {
        LineRow made = Row(serial);
        made[kLineBench] = bench;
        return made;
    };
    {
        std::ofstream earlier(temp.path() / "line-outbox-bench_1.txt", std::ios::binary);
        earlier << EncodeLineRow(row("bench/1", "sent")) << EncodeLineRow(row("bench/1", "A"))
                << EncodeLineRow(row("bench:1", "X")) << EncodeLineRow(row("bench/1", "B"));
    }
    const std::size_t sent = EncodeLineRow(row("bench/1", "sent")).size();
    std::ofstream(temp.path() / "line-outbox-bench_1.sent") << sent << "\n";  // the old form

    std::uintmax_t end = 0;
    std::string error;
    LineOutbox first(temp.path(), "bench/1");
    EXPECT_FALSE(first.Empty());
    EXPECT_EQ(Serials(first, &end), (std::vector<std::string>{"A", "B"}));
    ASSERT_TRUE(first.MarkSent(end, &error)) << error;
    EXPECT_TRUE(first.Empty());
    LineOutbox again(temp.path(), "bench/1");  // taken once only
    EXPECT_TRUE(again.Empty());

    LineOutbox second(temp.path(), "bench:1");
    EXPECT_EQ(Serials(second, &end), std::vector<std::string>{"X"});
    ASSERT_TRUE(second.MarkSent(end, &error)) << error;
    EXPECT_TRUE(second.Empty());
    EXPECT_EQ(std::filesystem::file_size(temp.path() / "line-outbox-bench_1.txt"), 0u);
}

// A mark for rows read before another sender of the same outbox emptied it
// moves nothing: the rows appended since are not skipped.
TEST(LineOutboxTest, MarkOfRowsReadBeforeTheOutboxWasEmptiedIsDropped) {
    const test::TempDir temp;
    std::string error;
    LineOutbox one(temp.path(), "bench-07");
    LineOutbox two(temp.path(), "bench-07");
    ASSERT_TRUE(one.Append(Row("A"), &error)) << error;
    std::uintmax_t end_one = 0;
    std::uintmax_t end_two = 0;
    EXPECT_EQ(Serials(one, &end_one), std::vector<std::string>{"A"});
    EXPECT_EQ(Serials(two, &end_two), std::vector<std::string>{"A"});
    ASSERT_TRUE(two.MarkSent(end_two, &error)) << error;  // emptied
    ASSERT_TRUE(two.Append(Row("LONGER-THAN-A"), &error)) << error;
    ASSERT_TRUE(one.MarkSent(end_one, &error)) << error;
    EXPECT_EQ(Serials(two, &end_two), std::vector<std::string>{"LONGER-THAN-A"});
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
    const std::string without_fixture = line.substr(0, line.rfind('\t'));
    const std::string earlier = without_fixture.substr(0, without_fixture.rfind('\t'));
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
    EXPECT_EQ(row[kLineFixture], "");                // a station of one unit
    record.unit = 7;
    EXPECT_EQ(MakeLineRow(record, "bench-07", nullptr)[kLineIdentityAccepted], "yes");
    record.fixture = "left";
    EXPECT_EQ(MakeLineRow(record, "bench-07", nullptr)[kLineFixture], "left");
    record.console.clear();  // kept without its log
    EXPECT_EQ(MakeLineRow(record, "bench-07", nullptr)[kLineConsoleSha256], "");
    EXPECT_EQ(NewUnitId().size(), 36u);
    EXPECT_NE(NewUnitId(), NewUnitId());
    EXPECT_EQ(NewUnitId()[14], '4');
}

// The outbox's lines of every version are rows to send: without
// identity_accepted and fixture (two columns fewer), without fixture (one
// fewer), and whole; a line of another width is unreadable, and the rows
// after it still come.
TEST(LineOutboxTest, LinesOfEarlierVersionsAreStillRows) {
    const test::TempDir temp;
    LineOutbox outbox(temp.path(), "bench-07");
    LineRow row = Row("SN");
    row[kLineIdentityAccepted] = "yes";
    row[kLineFixture] = "left";
    const std::string whole = EncodeLineRow(row);
    std::string text;
    const struct {
        std::size_t columns;
        bool row;
        const char* accepted;
        const char* fixture;
    } cases[] = {
        {kLineColumnCount, true, "yes", "left"}, {kLineFixture, true, "yes", ""},
        {kLineIdentityAccepted, true, "", ""},   {kLineIdentityAccepted - 1, false, "", ""},
        {kLineColumnCount + 1, false, "", ""},
    };
    for (const auto& c : cases) {
        std::string line = whole.substr(0, whole.size() - 1);
        for (std::size_t n = kLineColumnCount; n > c.columns; --n) line.erase(line.rfind('\t'));
        if (c.columns > kLineColumnCount) line += "\tmore";
        text += line + "\n";
    }
    std::filesystem::create_directories(outbox.file().parent_path());
    std::ofstream(outbox.file(), std::ios::binary) << text;

    std::vector<LineRow> rows;
    std::vector<std::string> unreadable;
    std::uintmax_t end = 0;
    std::string error;
    ASSERT_TRUE(outbox.Unsent(100, &rows, &unreadable, &end, &error)) << error;
    std::size_t next = 0;
    std::size_t unread = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        if (!c.row) {
            ++unread;
            continue;
        }
        ASSERT_LT(next, rows.size());
        const LineRow& read = rows[next++];
        EXPECT_EQ(read[kLineId], row[kLineId]);
        EXPECT_EQ(read[kLineErrors], row[kLineErrors]);
        EXPECT_EQ(read[kLineIdentityAccepted], c.accepted);
        EXPECT_EQ(read[kLineFixture], c.fixture);
    }
    EXPECT_EQ(next, rows.size());
    EXPECT_EQ(unreadable.size(), unread);
}

}  // namespace
}  // namespace kx::linedb
