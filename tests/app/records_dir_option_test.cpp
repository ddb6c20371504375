// The --records-dir option: where the record of every unit goes.
#include <gtest/gtest.h>

#include <QDir>
#include <QStandardPaths>

#include "app/command_line.h"

namespace kx {
namespace {

TEST(RecordsDirOptionTest, DefaultIsUnderTheUsersDataFolder) {
    const StationCommandLine line = ParseStationCommandLine({"kx-station"});
    ASSERT_EQ(line.action, StationCommandLine::TAction::kRun) << line.text.toStdString();
    EXPECT_EQ(line.records_dir,
              QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                  "/kx-station/records");
}

TEST(RecordsDirOptionTest, FolderGivenIsMadeAbsolute) {
    const struct {
        QStringList arguments;
        QString folder;
    } cases[] = {
        {{"kx-station", "--records-dir", "/srv/share/records"}, "/srv/share/records"},
        {{"kx-station", "--records-dir=/srv/share/records/"}, "/srv/share/records"},
        {{"kx-station", "--records-dir", "bench/records"},
         QDir::current().filePath("bench/records")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const StationCommandLine line = ParseStationCommandLine(c.arguments);
        ASSERT_EQ(line.action, StationCommandLine::TAction::kRun) << line.text.toStdString();
        EXPECT_EQ(line.records_dir, c.folder);
    }
}

TEST(RecordsDirOptionTest, BadArgumentsAreRefusedWithAReason) {
    const struct {
        QStringList arguments;
        QString error;
    } cases[] = {
        {{"kx-station", "--records-dir"}, "Missing value after '--records-dir'."},
        {{"kx-station", "--records-dir="}, "Empty value for '--records-dir'."},
        {{"kx-station", "--record-dir", "x"}, "Unknown option 'record-dir'."},
        {{"kx-station", "records"}, "Unexpected argument 'records'."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const StationCommandLine line = ParseStationCommandLine(c.arguments);
        EXPECT_EQ(line.action, StationCommandLine::TAction::kFail);
        EXPECT_EQ(line.text, c.error);
    }
}

}  // namespace
}  // namespace kx
