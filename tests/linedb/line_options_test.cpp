// The station's line database options: the command line over the user's
// settings file, and a connection holding a password refused before any
// thread starts.
#include "app/line_options.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <cstdlib>
#include <fstream>

#include "app/command_line.h"
#include "linedb/line_start.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

class LineOptionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(temp.path() / "kx-station");
        ::setenv("XDG_CONFIG_HOME", temp.path().c_str(), 1);
    }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

    void WriteUserFile(const std::string& text) {
        std::ofstream(temp.path() / "kx-station" / "line.conf") << text;
    }

    linedb::LineSettings Settings(const QStringList& options, bool* ok = nullptr) {
        const StationCommandLine line =
            ParseStationCommandLine(QStringList{"kx-station"} + options);
        EXPECT_EQ(line.action, StationCommandLine::TAction::kRun) << line.text.toStdString();
        linedb::LineSettings settings;
        QString error;
        const bool loaded = StationLineSettings(line, "/srv/images", &settings, &error);
        if (ok != nullptr) *ok = loaded;
        return settings;
    }

    test::TempDir temp{"kx-line-options"};
};

TEST_F(LineOptionsTest, CommandLineOverridesTheSettingsFile) {
    WriteUserFile("connection = service=line\nbench = bench-07\n");
    const struct {
        QStringList options;
        const char* connection;
        const char* bench;
    } cases[] = {
        {{}, "service=line", "bench-07"},
        {{"--line-db", "host=127.0.0.1 dbname=test"}, "host=127.0.0.1 dbname=test", "bench-07"},
        {{"--line-db=none", "--bench", "b2"}, "", "b2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        const linedb::LineSettings settings = Settings(c.options);
        EXPECT_EQ(settings.connection, c.connection);
        EXPECT_EQ(settings.bench, c.bench);
        EXPECT_EQ(settings.images, "/srv/images");
    }
    EXPECT_TRUE(ParseStationCommandLine({"kx-station", "--init-line-db"}).init_line_db);
    const StationCommandLine empty = ParseStationCommandLine({"kx-station", "--line-db="});
    EXPECT_EQ(empty.action, StationCommandLine::TAction::kFail);
    EXPECT_EQ(empty.text, "Empty value for '--line-db'.");
}

TEST_F(LineOptionsTest, BrokenFileOrPasswordLeavesTheBenchLocal) {
    WriteUserFile("connection = host=db\nbench: 7\n");
    bool ok = true;
    EXPECT_FALSE(Settings({}, &ok).Enabled());
    EXPECT_FALSE(ok);

    WriteUserFile("connection = host=db user=bench password=secret\n");
    const linedb::LineSettings settings = Settings({}, &ok);
    EXPECT_TRUE(ok);
    const linedb::LineStart start =
        linedb::StartLine(settings, temp.path() / "records", [](const std::string&) {});
    EXPECT_EQ(start.sink, nullptr);
    EXPECT_EQ(start.memo.rfind("Line database refused: the connection holds a password", 0), 0u)
        << start.memo;
    EXPECT_EQ(start.memo.find("secret"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "records"));
}

}  // namespace
}  // namespace kx
