// The server's log kept small: the file rotated once at its size limit, and
// refusals of one address rate-limited.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/temp_dir.h"
#include "tftpd/refusal_limit.h"
#include "tftpd/transfer_log.h"

namespace kx::tftpd {
namespace {

using namespace std::chrono_literals;

std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Lines past the limit start the file anew; the full one becomes ".1",
// replacing the one before, so the two never hold much more than twice the
// limit, and the newest lines are always in the log itself.
TEST(TransferLogTest, RotatesOnceAtItsLimit) {
    const test::TempDir temp;
    const auto path = temp.path() / "kx-tftpd.log";
    { std::ofstream(path) << std::string(500, 'o') << "\n"; }  // from an earlier run
    TransferLog log;
    const SystemError failure = log.Open(path, 2000);
    ASSERT_FALSE(failure) << failure.Text();
    for (int i = 0; i < 100; ++i) log.Write("line " + std::to_string(i) + std::string(80, '.'));
    auto older = path;
    older += ".1";
    ASSERT_TRUE(std::filesystem::exists(older));
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "kx-tftpd.log.1.1"));
    EXPECT_LE(std::filesystem::file_size(path), 2000u);
    EXPECT_LE(std::filesystem::file_size(older), 2000u);
    EXPECT_NE(Read(path).find("line 99."), std::string::npos);
    EXPECT_EQ(Read(older).find("line 99."), std::string::npos);
    EXPECT_EQ(Read(older).find("ooo"), std::string::npos) << "the first .1 was not replaced";
}

TEST(TransferLogTest, CutsLongTextWithItsLength) {
    struct Row {
        std::string text;
        std::size_t max;
        std::string logged;
    };
    const std::vector<Row> rows = {
        {"firmware.img", 64, "firmware.img"},
        {std::string(64, 'a'), 64, std::string(64, 'a')},
        {std::string(65, 'a'), 64, std::string(64, 'a') + "...(65 bytes)"},
        {"a\nb\"c", 64, "a\\x0Ab\\x22c"},
        {"\n\n\n", 2, "\\x0A\\x0A...(3 bytes)"},
    };
    for (const auto& row : rows) EXPECT_EQ(EscapeForLog(row.text, row.max), row.logged);
}

// A few refusals of one address per period reach the log; the first line of
// the next period says how many were left out. Other addresses are counted
// on their own.
TEST(RefusalLimitTest, LogsAFewRefusalsOfAnAddressPerPeriod) {
    RefusalLimit limit;
    const auto start = RefusalLimit::Clock::now();
    for (std::size_t i = 0; i < RefusalLimit::kLinesPerPeriod; ++i) {
        const auto verdict = limit.Check(1, start + 1ms * i);
        EXPECT_TRUE(verdict.log);
        EXPECT_EQ(verdict.left_out, 0u);
    }
    for (int i = 0; i < 1000; ++i) EXPECT_FALSE(limit.Check(1, start + 1s).log);
    EXPECT_TRUE(limit.Check(2, start + 1s).log);
    const auto next = limit.Check(1, start + RefusalLimit::kPeriod);
    EXPECT_TRUE(next.log);
    EXPECT_EQ(next.left_out, 1000u);
    EXPECT_EQ(limit.Check(1, start + RefusalLimit::kPeriod).left_out, 0u);
    // A flood from many addresses keeps the table bounded and still logs.
    for (std::uint32_t address = 10; address < 10 + 5 * RefusalLimit::kMaxAddresses; ++address) {
        EXPECT_TRUE(limit.Check(address, start + 2s).log);
    }
}

}  // namespace
}  // namespace kx::tftpd
