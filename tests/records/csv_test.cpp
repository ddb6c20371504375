// CSV fields as a spreadsheet reads them back: hostile serial numbers,
// formulas, and files cut short by a crash.
#include "records/csv.h"

#include <gtest/gtest.h>

namespace kx::records {
namespace {

struct FieldCase {
    const char* name;
    std::string text;
    std::string stored;  // as it appears in the file
};

const FieldCase kFields[] = {
    {"plain", "KX818V2SN0000012345", "KX818V2SN0000012345"},
    {"empty", "", ""},
    {"comma", "SN,1", "\"SN,1\""},
    {"quote", "SN\"1", "\"SN\"\"1\""},
    {"only quotes", "\"\"", "\"\"\"\"\"\""},
    {"line feed", "SN\n1", "\"SN\n1\""},
    {"carriage return", "SN\r\n1", "\"SN\r\n1\""},
    {"blank", "SN 1", "SN 1"},
    {"non-ASCII", "序列号-Ü", "序列号-Ü"},
    {"non-ASCII with comma", "序列号,Ü", "\"序列号,Ü\""},
    {"formula", "=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
    {"plus", "+1", "'+1"},
    {"minus", "-1", "'-1"},
    {"at", "@SUM(A1)", "'@SUM(A1)"},
    {"leading tab", "\tSN", "'\tSN"},
    {"semicolon", "SN;1", "SN;1"},
    {"NUL", std::string("S\0N", 3), std::string("S\0N", 3)},
};

TEST(CsvTest, HostileFieldsAreQuotedAndReadBackWhole) {
    for (const FieldCase& field : kFields) {
        SCOPED_TRACE(field.name);
        EXPECT_EQ(CsvField(field.text), field.stored);
        // Between two ordinary fields, the line reads back as three fields.
        const std::string line = CsvLine({"before", field.text, "after"});
        const CsvTable table = ParseCsv(line + line);
        ASSERT_EQ(table.rows.size(), 2u);
        EXPECT_FALSE(table.unfinished);
        for (const auto& row : table.rows) {
            ASSERT_EQ(row.size(), 3u);
            EXPECT_EQ(row[0], "before");
            EXPECT_EQ(row[1], StoredText(field.text));
            EXPECT_EQ(row[2], "after");
        }
    }
}

TEST(CsvTest, LinesEndWithCrLf) {
    EXPECT_EQ(CsvLine({"a", "b"}), "a,b\r\n");
    EXPECT_EQ(CsvLine({"", ""}), ",\r\n");
}

struct CutCase {
    const char* name;
    std::string text;
    bool unfinished;
    bool inside_quotes;
    std::size_t rows;
};

const CutCase kCuts[] = {
    {"empty", "", false, false, 0},
    {"whole lines", "a,b\r\nc,d\r\n", false, false, 2},
    {"lone LF", "a,b\nc,d\n", false, false, 2},
    {"cut in a field", "a,b\r\nc,d", true, false, 2},
    {"cut after a comma", "a,b\r\nc,", true, false, 2},
    {"cut between CR and LF", "a,b\r\nc,d\r", true, false, 2},
    {"cut inside quotes", "a,b\r\nc,\"d,e", true, true, 2},
    {"cut after a quoted line break", "a,b\r\nc,\"d\n", true, true, 2},
    {"cut after the closing quote", "a,b\r\nc,\"d\"", true, false, 2},
    {"quoted line break in a whole line", "a,\"b\nc\"\r\n", false, false, 1},
};

TEST(CsvTest, FileCutShortIsSeen) {
    for (const CutCase& cut : kCuts) {
        SCOPED_TRACE(cut.name);
        const CsvTable table = ParseCsv(cut.text);
        EXPECT_EQ(table.unfinished, cut.unfinished);
        EXPECT_EQ(table.inside_quotes, cut.inside_quotes);
        EXPECT_EQ(table.rows.size(), cut.rows);
    }
}

}  // namespace
}  // namespace kx::records
