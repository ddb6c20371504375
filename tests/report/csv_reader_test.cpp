// A day file read as the report reads it (DayFileCsv): what a crash, the station's own repair of a
// cut line, and hand edits leave in a day file, read record by record.
#include <gtest/gtest.h>

#include <sstream>

#include "report/folder_source.h"

namespace kx::report {
namespace {

struct Record {
    std::size_t line;
    std::vector<std::string> fields;
    bool unclosed = false;
};

std::vector<Record> ReadAll(const std::string& text) {
    std::istringstream in(text);
    CsvReader reader(in, DayFileCsv());
    std::vector<Record> records;
    while (reader.Next()) {
        records.push_back(
            {reader.line(), {reader.fields().begin(), reader.fields().end()}, reader.unclosed()});
    }
    return records;
}

struct ReaderCase {
    const char* name;
    std::string text;
    std::vector<Record> expected;
};

const ReaderCase kCases[] = {
    {"CR LF and LF lines, last line unterminated",
     "a,b\r\nc,d\ne,f",
     {{1, {"a", "b"}}, {2, {"c", "d"}}, {3, {"e", "f"}}}},
    {"quoted comma, doubled quote, empty fields",
     "\"x,y\",\"say \"\"hi\"\"\",,\r\n",
     {{1, {"x,y", "say \"hi\"", "", ""}}}},
    {"a quoted field over three lines",
     "a,\"one\r\ntwo\r\nthree\",b\r\nnext\r\n",
     {{1, {"a", "one\ntwo\nthree", "b"}}, {4, {"next"}}}},
    {"blank lines hold nothing", "\r\na\r\n\r\n\nb\r\n", {{2, {"a"}}, {5, {"b"}}}},
    {"a quote inside an unquoted field is a character",
     "5\" disk,x\"y\r\n",
     {{1, {"5\" disk", "x\"y"}}}},
    {"the station closes the quote a crash left open",
     "2026-12-13T10:00:00+08:00,\"cut here\r\n\"\r\n2026-12-13T10:05:00+08:00,ok\r\n",
     {{1, {"2026-12-13T10:00:00+08:00", "cut here\n"}}, {3, {"2026-12-13T10:05:00+08:00", "ok"}}}},
    {"a quote left open ends before the next record's time stamp",
     "2026-12-13T10:00:00+08:00,\"open\r\nmore text\r\n2026-12-13T10:05:00+08:00,ok\r\n",
     {{1, {"2026-12-13T10:00:00+08:00", "open\nmore text"}, true},
      {3, {"2026-12-13T10:05:00+08:00", "ok"}}}},
    {"a quote left open at the end of the file",
     "a,b\r\nc,\"never closed\r\nstill",
     {{1, {"a", "b"}}, {2, {"c", "never closed\nstill"}, true}}},
};

TEST(CsvReaderTest, ReadsRecordsThroughDamage) {
    for (const ReaderCase& test : kCases) {
        SCOPED_TRACE(test.name);
        const std::vector<Record> records = ReadAll(test.text);
        ASSERT_EQ(records.size(), test.expected.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(records[i].line, test.expected[i].line);
            EXPECT_EQ(records[i].fields, test.expected[i].fields);
            EXPECT_EQ(records[i].unclosed, test.expected[i].unclosed);
        }
    }
}

TEST(CsvReaderTest, AStrayQuoteSwallowsAtMostABoundedNumberOfLines) {
    std::string text = "x,\"stray\r\n";
    for (int i = 0; i < 500; ++i) text += "line " + std::to_string(i) + "\r\n";
    const std::vector<Record> records = ReadAll(text);
    ASSERT_GE(records.size(), 2u);
    EXPECT_TRUE(records[0].unclosed);
    EXPECT_EQ(records[1].line, DayFileCsv().max_record_lines + 1);
}

// A record longer than kMaxRecordBytes is passed over, flagged, without being
// held whole: a line without an end, a long line, a quoted field whose lines
// together are too long. The records around it are read as ever.
TEST(CsvReaderTest, ARecordTooLongIsPassedOver) {
    const std::string huge(DayFileCsv().max_record_bytes * 3, 'x');
    const std::string half(DayFileCsv().max_record_bytes / 2, 'y');
    const struct {
        const char* name;
        std::string text;
        std::size_t next_line;  // the line of the record after it; 0: none
    } cases[] = {
        {"a line without an end", "a,b\r\n" + huge, 0},
        {"a long line", "a,b\r\nc," + huge + "\r\nd,e\r\n", 3},
        {"a long line inside quotes", "a,b\r\nc,\"" + huge + "\"\r\nd,e\r\n", 3},
        {"a quoted field too long over its lines",
         "a,b\r\nc,\"" + half + "\r\n" + half + "\r\n" + half + "\"\r\nd,e\r\n", 5},
        {"just fits", "a,b\r\n" + std::string(DayFileCsv().max_record_bytes, 'z') + "\r\nd,e\r\n",
         3},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::istringstream in(test.text);
        CsvReader reader(in, DayFileCsv());
        ASSERT_TRUE(reader.Next());
        EXPECT_FALSE(reader.too_long());
        ASSERT_TRUE(reader.Next());
        const bool fits = std::string_view(test.name) == "just fits";
        EXPECT_EQ(reader.too_long(), !fits);
        EXPECT_EQ(reader.line(), 2u);
        std::size_t held = 0;
        for (const std::string& field : reader.fields()) held += field.size();
        EXPECT_EQ(held, fits ? DayFileCsv().max_record_bytes : 0u);
        if (test.next_line == 0) {
            EXPECT_FALSE(reader.Next());
            continue;
        }
        ASSERT_TRUE(reader.Next());
        EXPECT_FALSE(reader.too_long());
        EXPECT_EQ(reader.line(), test.next_line);
        EXPECT_EQ(std::vector<std::string>(reader.fields().begin(), reader.fields().end()),
                  (std::vector<std::string>{"d", "e"}));
        EXPECT_FALSE(reader.Next());
    }
}

}  // namespace
}  // namespace kx::report
