// The records' day file on Windows, where a file lock keeps other handles
// out of the range it covers: a station that finds the day's file already
// there (it restarted, or another station shares the folder) reads it under
// its lock before it appends.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "records/record_files.h"

namespace {

class RecordFilesWin32Test : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("kx-records-win32-" + std::to_string(::GetCurrentProcessId()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        day_ = folder_ / "2026-12-13.csv";
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    void WriteDay(const std::string& text) const { std::ofstream(day_, std::ios::binary) << text; }
    [[nodiscard]] std::string ReadDay() const {
        std::ifstream in(day_, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path folder_;
    std::filesystem::path day_;
};

TEST_F(RecordFilesWin32Test, AppendsToADayFileWrittenBeforeTheStart) {
    const struct {
        const char* name;
        const char* before;
        const char* after;
    } cases[] = {
        {"complete lines", "h\r\na,1\r\n", "h\r\na,1\r\nb,2\r\n"},
        {"a line cut short", "h\r\na,1\r\nc,", "h\r\na,1\r\nc,\r\nb,2\r\n"},
        {"a line cut inside quotes", "h\r\na,\"x", "h\r\na,\"x\"\r\nb,2\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteDay(c.before);
        std::uintmax_t known = 0;  // a fresh start knows nothing of the file
        const kx::records::DiskError error =
            kx::records::AppendCsvLine(day_, "h\r\n", "b,2\r\n", &known);
        ASSERT_FALSE(error) << error.Text();
        EXPECT_EQ(ReadDay(), c.after);
        EXPECT_EQ(known, std::string(c.after).size());
    }
}

TEST_F(RecordFilesWin32Test, AppendsInTurnAndLeavesTheFileOpenToReaders) {
    std::uintmax_t known = 0;
    for (const char* line : {"a,1\r\n", "b,2\r\n"}) {
        const kx::records::DiskError error =
            kx::records::AppendCsvLine(day_, "h\r\n", line, &known);
        ASSERT_FALSE(error) << error.Text();
    }
    EXPECT_EQ(ReadDay(), "h\r\na,1\r\nb,2\r\n");
    // The file, still open to others while no append runs.
    std::string text;
    EXPECT_FALSE(kx::records::ReadWholeFile(day_, &text));
    EXPECT_EQ(text, "h\r\na,1\r\nb,2\r\n");
}

// Another program that keeps the day's file locked (all of it, as any
// program may) holds the append back for a bounded time only: it fails as
// a full disk would, and succeeds once the lock is gone.
TEST_F(RecordFilesWin32Test, FileLockedByAnotherProgramIsNotWaitedOn) {
    WriteDay("h\r\na,1\r\n");
    const HANDLE other =
        ::CreateFileW(day_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    OVERLAPPED whole{};
    ASSERT_TRUE(::LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole));

    std::uintmax_t known = 0;
    const auto start = std::chrono::steady_clock::now();
    const kx::records::DiskError held =
        kx::records::AppendCsvLine(day_, "h\r\n", "b,2\r\n", &known);
    EXPECT_GE(std::chrono::steady_clock::now() - start, kx::records::kLockWait);
    EXPECT_EQ(held.code, kx::records::LockHeldError()) << held.Text();
    EXPECT_EQ(held.about, kx::records::PathText(day_));

    ::UnlockFileEx(other, 0, MAXDWORD, MAXDWORD, &whole);
    ::CloseHandle(other);
    EXPECT_EQ(ReadDay(), "h\r\na,1\r\n");
    const kx::records::DiskError error =
        kx::records::AppendCsvLine(day_, "h\r\n", "b,2\r\n", &known);
    ASSERT_FALSE(error) << error.Text();
    EXPECT_EQ(ReadDay(), "h\r\na,1\r\nb,2\r\n");
}

}  // namespace
