// The damaged-file reader: what a crash, the station's own repair of a cut
// line, and hand edits leave in a day file, read record by record.
#include "csv_reader.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kx::report {
namespace {

struct Record {
    std::size_t line;
    std::vector<std::string> fields;
    bool unclosed = false;
};

std::vector<Record> ReadAll(const std::string& text) {
    std::istringstream in(text);
    CsvReader reader(in);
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
    EXPECT_EQ(records[1].line, CsvReader::kMaxRecordLines + 1);
}

}  // namespace
}  // namespace kx::report
