// The one CSV reader as the records read their own day files back (a whole
// text, every byte of a field as written) and as the report reads any day
// file (streamed, bounded, closing a quote a crash left open early): where
// the two ways differ.
#include "common/csv_reader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace kx {
namespace {

using Rows = std::vector<std::vector<std::string>>;

Rows ReadAll(const std::string& text, const CsvReader::Options& options) {
    std::istringstream in(text);
    CsvReader reader(in, options);
    Rows rows;
    while (reader.Next()) rows.emplace_back(reader.fields().begin(), reader.fields().end());
    return rows;
}

TEST(CsvReaderTest, AWholeTextReadsBackEveryByteAsWritten) {
    const struct {
        const char* name;
        std::string text;
        Rows rows;
        bool unfinished;
        bool inside_quotes;
    } cases[] = {
        {"a quoted CR LF stays CR LF", "a,\"SN\r\n1\"\r\n", {{"a", "SN\r\n1"}}, false, false},
        {"a quoted LF stays LF", "a,\"SN\n1\"\r\n", {{"a", "SN\n1"}}, false, false},
        {"a lone CR inside a field stays", "a\rb,c\r\n", {{"a\rb", "c"}}, false, false},
        {"blank lines hold no record", "a\r\n\r\n\nb\r\n", {{"a"}, {"b"}}, false, false},
        // An open quote is never closed early: what follows is the field's.
        {"a quote open to the end",
         "2026-12-13T10:00:00+08:00,\"open\r\n2026-12-13T10:05:00+08:00,ok\r\n",
         {{"2026-12-13T10:00:00+08:00", "open\r\n2026-12-13T10:05:00+08:00,ok\r\n"}},
         true,
         true},
        // A CR after the last LF is a line begun: the writer ends it before
        // it appends, so that the next record starts on a line of its own.
        {"a CR after the last line end", "a,b\r\n\r", {{"a", "b"}}, true, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const CsvTable table = ParseCsv(test.text);
        EXPECT_EQ(table.rows, test.rows);
        EXPECT_EQ(table.unfinished, test.unfinished);
        EXPECT_EQ(table.inside_quotes, test.inside_quotes);
    }
}

// The day file's records have no bound on their length when the records read
// them back: a record far longer than a streamed reader's bound is read whole.
TEST(CsvReaderTest, AWholeTextHasNoRecordBound) {
    const std::string errors(std::size_t{200} * 1024, 'e');
    const CsvTable table = ParseCsv("a,\"" + errors + "\r\n" + errors + "\"\r\nb\r\n");
    EXPECT_EQ(table.rows, (Rows{{"a", errors + "\r\n" + errors}, {"b"}}));
    EXPECT_FALSE(table.unfinished);
}

TEST(CsvReaderTest, QuotedLineBreaksReadAsWrittenOrAsLf) {
    const std::string text = "a,\"one\r\ntwo\nthree\",b\r\n";
    EXPECT_EQ(ReadAll(text, {}), (Rows{{"a", "one\r\ntwo\nthree", "b"}}));
    EXPECT_EQ(ReadAll(text, {.quoted_breaks_as_lf = true}), (Rows{{"a", "one\ntwo\nthree", "b"}}));
}

// Streamed, an open quote ends before a line the options call a record's
// start, or after their number of lines; without them it runs to the end.
TEST(CsvReaderTest, AnOpenQuoteEndsWhereTheOptionsSay) {
    const std::string text = "x,\"open\nl1\nl2\nSTART,y\nl3\n";
    const auto starts = [](std::string_view line) { return line.rfind("START", 0) == 0; };
    EXPECT_EQ(ReadAll(text, {}), (Rows{{"x", "open\nl1\nl2\nSTART,y\nl3\n"}}));
    EXPECT_EQ(ReadAll(text, {.starts_record = starts}),
              (Rows{{"x", "open\nl1\nl2"}, {"START", "y"}, {"l3"}}));
    EXPECT_EQ(ReadAll(text, {.max_record_lines = 2}),
              (Rows{{"x", "open\nl1"}, {"l2"}, {"START", "y"}, {"l3"}}));
}

}  // namespace
}  // namespace kx
