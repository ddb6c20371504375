// The rejects file beside the outbox: each row set aside keeps its outbox
// line byte for byte and its reason on one field, rows add up across runs,
// and a line a stop cut short does not swallow the next.
#include "linedb/line_rejects.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/temp_dir.h"

namespace kx::linedb {
namespace {

std::vector<std::string> Lines(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// What follows a line's time: its reason and the outbox's line.
std::string AfterTime(const std::string& line) {
    const std::size_t tab = line.find('\t');
    EXPECT_EQ(tab, 24u) << "2026-12-13T02:11:12.345Z first: " << line;
    return tab == std::string::npos ? line : line.substr(tab + 1);
}

TEST(LineRejectsTest, RowsSetAsideKeepTheirLineAndOneReasonEach) {
    const test::TempDir temp;
    const std::filesystem::path outbox = temp.path() / "records" / "line-outbox-bench-07.txt";
    std::string error;
    {
        LineRejects rejects(outbox);
        EXPECT_EQ(rejects.file(), temp.path() / "records" / "line-outbox-bench-07.rejects");
        ASSERT_TRUE(
            rejects.Add({{"a\tb\\t\xff", "ERROR: bad\n\tDETAIL: x"}, {"cut", "why"}}, &error))
            << error;
        ASSERT_TRUE(rejects.Add({}, &error));
    }
    std::ofstream(temp.path() / "records" / "line-outbox-bench-07.rejects",
                  std::ios::app | std::ios::binary)
        << "2026-12-13T02:11:12.345Z\tcut sh";
    LineRejects again(outbox);
    ASSERT_TRUE(again.Add({{"next", "later"}}, &error)) << error;

    const std::vector<std::string> lines = Lines(again.file());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(AfterTime(lines[0]), "ERROR: bad  DETAIL: x\ta\tb\\t\xff");
    EXPECT_EQ(AfterTime(lines[1]), "why\tcut");
    EXPECT_EQ(AfterTime(lines[3]), "later\tnext");
}

TEST(LineRejectsTest, FolderThatCannotBeMadeIsAnError) {
    const test::TempDir temp;
    std::ofstream(temp.path() / "file") << "x";
    LineRejects rejects(temp.path() / "file" / "line-outbox-b.txt");
    std::string error;
    EXPECT_FALSE(rejects.Add({{"row", "why"}}, &error));
    EXPECT_NE(error.find("file"), std::string::npos) << error;
}

}  // namespace
}  // namespace kx::linedb
