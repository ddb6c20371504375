// kx-station's command line: the images folder, --help and --version, Qt's
// own options let through, and mistakes refused.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_dir.h"

namespace kx::test {
namespace {

using TAction = StationCommandLine::TAction;

StationCommandLine Parse(QStringList arguments) {
    arguments.prepend(QStringLiteral("/usr/bin/kx-station"));
    return ParseStationCommandLine(arguments);
}

TEST(StationCommandLine, RunsWithTheImagesFolderGivenOrNone) {
    const struct {
        QStringList arguments;
        QString imagesDir;
    } rows[] = {
        {{}, QString()},
        {{"--images-dir", "/srv/images"}, "/srv/images"},
        {{"--images-dir=relative/images"}, "relative/images"},
        {{"-images-dir", "/srv/images"}, "/srv/images"},
        // Qt's options pass through for QApplication.
        {{"-platform", "offscreen", "--images-dir", "/x"}, "/x"},
        {{"--style=fusion", "-reverse"}, QString()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments.join(' ').toStdString());
        const StationCommandLine line = Parse(row.arguments);
        EXPECT_EQ(line.action, TAction::kRun) << line.text.toStdString();
        EXPECT_EQ(line.images_dir, row.imagesDir);
    }
}

TEST(StationCommandLine, HelpAndVersion) {
    for (const char* option : {"--help", "-h"}) {
        const StationCommandLine line = Parse({option});
        EXPECT_EQ(line.action, TAction::kShowHelp);
        EXPECT_TRUE(line.text.startsWith("Usage: kx-station [options]\n"))
            << line.text.toStdString();
        EXPECT_TRUE(line.text.contains("--images-dir <FOLDER>"));
        EXPECT_TRUE(line.text.contains("--version"));
        EXPECT_FALSE(line.text.contains("platform")) << "Qt's options are not the station's";
    }
    // Help wins over a mistake elsewhere on the line.
    EXPECT_EQ(Parse({"--bogus", "--help"}).action, TAction::kShowHelp);
    for (const char* option : {"--version", "-v"}) {
        const StationCommandLine line = Parse({option});
        EXPECT_EQ(line.action, TAction::kShowVersion);
        EXPECT_EQ(line.text, QStringLiteral("kx-station " KX_STATION_VERSION "\n"));
    }
}

TEST(StationCommandLine, MistakesAreRefusedWithTheReason) {
    const struct {
        QStringList arguments;
        const char* reason = nullptr;
    } rows[] = {
        {{"--bogus"}, "bogus"},
        {{"--images-dir"}, "images-dir"},
        {{"--images-dir="}, "images-dir"},
        {{"images"}, "images"},
        {{"--images-dir", "/a", "stray"}, "stray"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments.join(' ').toStdString());
        const StationCommandLine line = Parse(row.arguments);
        EXPECT_EQ(line.action, TAction::kFail);
        EXPECT_TRUE(line.text.contains(row.reason)) << line.text.toStdString();
    }
}

// --fixtures FILE is read at once: its fixtures, or the reason it cannot be.
TEST(StationCommandLine, FixturesFileIsReadOrRefused) {
    const TempDir temp("kx-fixtures-option");
    const auto write = [&](const char* name, const char* text) {
        std::ofstream(temp.path() / name) << text;
        return QString::fromStdString((temp.path() / name).string());
    };
    const QString good = write("good.conf",
                               "# the bench\n"
                               "fixture = left  port=/dev/ttyUSB0 interface=eth1\n"
                               "fixture = right port=/dev/ttyUSB1 interface=eth2\n");
    const StationCommandLine line = Parse({"--fixtures", good});
    ASSERT_EQ(line.action, TAction::kRun) << line.text.toStdString();
    EXPECT_TRUE(line.fixtures_given);
    EXPECT_EQ(line.fixtures, (std::vector<Fixture>{{"left", "/dev/ttyUSB0", "eth1"},
                                                   {"right", "/dev/ttyUSB1", "eth2"}}));
    EXPECT_FALSE(Parse({}).fixtures_given);

    const struct {
        QStringList arguments;
        const char* reason;
    } rows[] = {
        {{"--fixtures", QString::fromStdString((temp.path() / "missing.conf").string())},
         "No fixtures file"},
        {{"--fixtures", write("bad.conf", "fixture = left port=/dev/ttyUSB0\n")}, "line 1"},
        {{"--fixtures", write("empty.conf", "# nothing yet\n")}, "no fixture line"},
        {{"--fixtures="}, "Empty value for '--fixtures'"},
        {{"--fixtures", QString::fromStdString(temp.path().string())}, "No fixtures file"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments.join(' ').toStdString());
        const StationCommandLine refused = Parse(row.arguments);
        EXPECT_EQ(refused.action, TAction::kFail);
        EXPECT_FALSE(refused.fixtures_given);
        EXPECT_TRUE(refused.fixtures.empty());
        EXPECT_TRUE(refused.text.contains(row.reason)) << refused.text.toStdString();
    }
}

}  // namespace
}  // namespace kx::test
