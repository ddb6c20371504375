// The worker against what a POSIX machine does to its files: another
// program that keeps the day's file locked, a disk that fills in the middle
// of a line (a file-size limit stands for it: no root needed), and the modes
// of what the records create whatever the umask.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "common/unique_fd.h"
#include "records/csv.h"
#include "records/record_writer.h"
#include "records/unwritten_records.h"
#include "tests/support/csv_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace kx::records {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using namespace std::chrono_literals;

const WallTime kStart = std::chrono::system_clock::from_time_t(1797127872);

UnitRecord Record(const std::string& serial, std::string console) {
    UnitRecord record;
    record.start = kStart;
    record.end = kStart + 45s;
    record.run_time = 44s;
    record.port = "/dev/ttyUSB0";
    record.model = "KX-R818 V2";
    record.wan_mac = "00:A0:C9:1E:6B:2F";
    record.serial_number = serial;
    record.outcome = Outcome::kIncomplete;
    record.ended_by = EndedBy::kWindowClosed;
    record.console_bytes = console.size();
    record.console.push_back(std::move(console));
    return record;
}

mode_t ModeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

gid_t GroupOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_gid;
}

class DiskFaultsTest : public ::testing::Test {
  protected:
    // The operator's data folder, where records the disk refuses are kept,
    // is the test's own.
    void SetUp() override {
        const char* data = std::getenv("XDG_DATA_HOME");
        if (data != nullptr) saved_data_ = data;
        had_data_ = data != nullptr;
        ::setenv("XDG_DATA_HOME", (temp.path() / "data").c_str(), 1);
    }
    void TearDown() override {
        if (had_data_) {
            ::setenv("XDG_DATA_HOME", saved_data_.c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
    }

    std::unique_ptr<RecordWriter> Start(const fs::path& folder) {
        return std::make_unique<RecordWriter>(
            folder,
            [this](const std::string& line) {
                std::lock_guard lock(mutex_);
                notices_.push_back(line);
            },
            "bench-pc");
    }
    std::vector<std::string> Notices() {
        std::lock_guard lock(mutex_);
        return notices_;
    }
    bool Noticed(const std::string& line) {
        const auto lines = Notices();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    fs::path DayFile(const fs::path& folder) const {
        return folder / (LocalDay(kStart + 45s) + ".csv");
    }
    fs::path KeptFile() const { return temp.path() / "data/kx-station/unwritten-records.dat"; }

    test::TempDir temp{"kx-records-disk"};

  private:
    std::mutex mutex_;
    std::vector<std::string> notices_;
    std::string saved_data_;
    bool had_data_ = false;
};

TEST_F(DiskFaultsTest, DayFileLockedByAnotherIsNotWaitedOnAndTriedAgain) {
    const fs::path folder = temp.path();
    auto writer = Start(folder);
    ASSERT_TRUE(writer->WaitIdle(10s));
    // Anyone who can open the day's file can lock it.
    std::ofstream(DayFile(folder)) << CsvLine(RecordColumns());
    UniqueFd reader(::open(DayFile(folder).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(reader.Get(), LOCK_EX), 0);

    const auto ended = std::chrono::steady_clock::now();
    writer->UnitEnded(Record("SN1", "console"));
    // The worker gives the lock up after 3 s and says so, as for a full
    // disk; the record stays queued. The upper bound leaves a wide margin
    // for a loaded machine.
    ASSERT_TRUE(test::WaitFor([&] { return !Notices().empty(); }, 30s))
        << "the worker waits on the lock";
    const auto waited = std::chrono::steady_clock::now() - ended;
    EXPECT_GE(waited, 3s) << "the lock given up too early";
    EXPECT_LE(waited, 3s + 10s) << "the lock held the records for longer than 3 s";
    ASSERT_TRUE(writer->WaitIdle(30s));
    std::vector<std::string> notices = Notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].rfind("Records not written: " + DayFile(folder).string() + ": locked", 0),
              0u)
        << notices[0];
    EXPECT_EQ(test::ReadCsvFile(DayFile(folder)).rows.size(), 1u);

    // The lock goes: the record is written without waiting for another unit.
    reader.Reset();
    ASSERT_TRUE(test::WaitFor([&] { return Noticed("Records written again"); }, 60s));
    const CsvTable table = test::ReadCsvFile(DayFile(folder));
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_EQ(table.rows[1][6], "SN1");
    EXPECT_EQ(test::ReadFileBytes(folder / table.rows[1][11]), "console");
}

// A file of unwritten records that does not read back (cut short, or written
// by something else) is moved aside with every byte, beside any moved aside
// before, never written over; the records of this run start a new one.
TEST_F(DiskFaultsTest, UnwrittenRecordsThatDoNotReadBackAreMovedAsideNeverWrittenOver) {
    const fs::path folder = temp.path() / "records";
    fs::create_directories(KeptFile().parent_path());
    std::deque<QueuedRecord> whole;
    whole.emplace_back().record = Record("SN-EARLIER", "earlier console");
    const std::string cut = EncodeUnwritten(whole).substr(0, 60);
    const std::string earlier_aside = "moved aside by an earlier start\n";
    std::ofstream(KeptFile(), std::ios::binary) << cut;
    fs::path aside_before = KeptFile();
    aside_before += ".unread";
    std::ofstream(aside_before, std::ios::binary) << earlier_aside;
    // The day's file is locked, so this run's record is kept too.
    fs::create_directories(folder);
    std::ofstream(DayFile(folder)) << CsvLine(RecordColumns());
    UniqueFd reader(::open(DayFile(folder).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(reader.Get(), LOCK_EX), 0);

    auto writer = Start(folder);
    writer->UnitEnded(Record("SN-NOW", "console"));
    ASSERT_TRUE(test::WaitFor(
        [&] { return writer->WaitIdle(0s) && fs::exists(KeptFile()) && Notices().size() >= 2; },
        30s));
    std::vector<fs::path> asides;
    for (const auto& entry : fs::directory_iterator(KeptFile().parent_path())) {
        if (entry.path() != KeptFile()) asides.push_back(entry.path());
    }
    std::sort(asides.begin(), asides.end());
    ASSERT_EQ(asides.size(), 2u);
    EXPECT_EQ(asides[0], aside_before);
    EXPECT_EQ(test::ReadFileBytes(aside_before), earlier_aside) << "written over";
    EXPECT_EQ(test::ReadFileBytes(asides[1]), cut);
    EXPECT_TRUE(Noticed("Unwritten records of an earlier run not read: " + asides[1].string()))
        << Notices()[0];
    std::deque<QueuedRecord> kept;
    ASSERT_TRUE(DecodeUnwritten(test::ReadFileBytes(KeptFile()), &kept));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].record.serial_number, "SN-NOW");

    // Written out, this run's file goes; the ones moved aside stay as they are.
    reader.Reset();
    ASSERT_TRUE(test::WaitFor([&] { return Noticed("Records written again"); }, 60s));
    ASSERT_TRUE(writer->WaitIdle(10s));
    EXPECT_FALSE(fs::exists(KeptFile()));
    EXPECT_EQ(test::ReadFileBytes(aside_before), earlier_aside);
    EXPECT_EQ(test::ReadFileBytes(asides[1]), cut);
}

TEST_F(DiskFaultsTest, WhatTheRecordsCreateIsTheOperatorsWhateverTheUmask) {
    const fs::path chosen = temp.path() / "chosen";
    fs::create_directory(chosen);
    // The operator chose the group of a set-group-ID folder (root may give
    // it any group; others their own).
    const gid_t group = ::geteuid() == 0 ? 4242 : ::getegid();
    ASSERT_EQ(::chown(chosen.c_str(), static_cast<uid_t>(-1), group), 0);
    ASSERT_EQ(::chmod(chosen.c_str(), 02770), 0);
    const struct {
        const char* name;
        fs::path top;     // the first folder the records make
        fs::path folder;  // the records folder
        mode_t folder_mode;
        gid_t group;
    } cases[] = {
        {"new folders", temp.path() / "plain", temp.path() / "plain/records", 0750, ::getegid()},
        {"under a set-group-ID folder", chosen / "records", chosen / "records", 02750, group},
    };
    const mode_t saved = ::umask(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            auto writer = Start(c.folder);
            writer->UnitEnded(Record("SN1", "console"));
            ASSERT_TRUE(writer->WaitIdle(10s));
        }
        const CsvTable table = test::ReadCsvFile(DayFile(c.folder));
        ASSERT_EQ(table.rows.size(), 2u);
        const fs::path log = c.folder / table.rows[1][11];
        for (const fs::path& made : {c.top, c.folder, log.parent_path()}) {
            EXPECT_EQ(ModeOf(made), c.folder_mode) << made;
            EXPECT_EQ(GroupOf(made), c.group) << made;
        }
        for (const fs::path& made : {DayFile(c.folder), log}) {
            EXPECT_EQ(ModeOf(made), 0640u) << made;
            EXPECT_EQ(GroupOf(made), c.group) << made;
        }
    }
    ::umask(saved);
}

// The disk fills in the middle of the line and stays full until the station
// ends: the day's file keeps no half line, the record is kept for the next
// start, which writes it out first and says so.
TEST_F(DiskFaultsTest, DiskFullInTheMiddleOfALineKeepsTheRecordForTheNextStart) {
    const fs::path folder = temp.path() / "records";
    fs::create_directories(folder / LocalDay(kStart + 45s));
    fs::create_directories(temp.path() / "data");
    std::string before = CsvLine(RecordColumns());
    for (int i = 0; i < 40; ++i) before += "2026-12-13T10:00:00+08:00,earlier unit\r\n";
    std::ofstream(DayFile(folder), std::ios::binary) << before;

    // Room for 100 more bytes in any file: the log fits, the line does not.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit full = saved;
    full.rlim_cur = before.size() + 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    {
        auto writer = Start(folder);
        writer->UnitEnded(Record("SN-CUT", "the unit's console"));
        ASSERT_TRUE(writer->WaitIdle(10s));
        const std::vector<std::string> notices = Notices();
        ASSERT_FALSE(notices.empty());
        EXPECT_EQ(notices[0].rfind("Records not written: " + DayFile(folder).string(), 0), 0u)
            << notices[0];
        EXPECT_EQ(test::ReadFileBytes(DayFile(folder)), before);
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, old_handler);
    ASSERT_TRUE(fs::exists(KeptFile())) << "the unwritten record is lost at the end";
    EXPECT_EQ(ModeOf(KeptFile()), 0600u);

    {
        auto writer = Start(folder);
        ASSERT_TRUE(writer->WaitIdle(10s));
    }
    EXPECT_TRUE(Noticed("Records kept from an earlier run: 1, written first"));
    EXPECT_TRUE(Noticed("Records kept from an earlier run written"));
    const std::string after = test::ReadFileBytes(DayFile(folder));
    ASSERT_EQ(after.compare(0, before.size(), before), 0) << "earlier lines changed";
    const CsvTable table = ParseCsv(after);
    EXPECT_FALSE(table.unfinished);
    ASSERT_EQ(table.rows.size(), 42u);
    const std::vector<std::string>& row = table.rows.back();
    ASSERT_EQ(row.size(), RecordColumns().size());
    EXPECT_EQ(row[6], "SN-CUT");
    EXPECT_EQ(row[7], "incomplete");
    EXPECT_EQ(row[8], "window closed");
    EXPECT_EQ(row[9], "0:00:44");
    EXPECT_EQ(test::ReadFileBytes(folder / row[11]), "the unit's console");
    EXPECT_FALSE(fs::exists(KeptFile()));
}

}  // namespace
}  // namespace kx::records
