// A bench of fixtures through the real bench window: each fixture's unit is
// played on a pseudo-terminal of its own (the boot loader's prompts, each
// reply checked as it arrives), the operator's scans are keystrokes into the
// scan line, and the units run at the same time.
#include "console/bench_window.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/station_records.h"
#include "console/fixture_panel.h"
#include "records/record_columns.h"
#include "records/record_writer.h"
#include "tests/console/console_test_support.h"
#include "tests/console/unit_player.h"
#include "tests/support/csv_file.h"
#include "tests/support/temp_dir.h"

namespace kx::test {
namespace {

using namespace std::chrono_literals;

constexpr int kShortDelayMs = 20;

std::string Wan(int fixture) {
    return "00:A0:C9:1E:6B:3" + std::to_string(fixture);
}

std::string Sn(int fixture) {
    return "KX818V2SN000001234" + std::to_string(fixture);
}

class BenchWindowTest : public ::testing::Test {
  protected:
    static constexpr int kFixtures = 4;

    // The window over kFixtures pseudo-terminals; port_of may replace a
    // fixture's port.
    void Start(const std::function<std::string(int)>& port_of = {}) {
        std::vector<Fixture> fixtures;
        for (int i = 0; i < kFixtures; ++i) {
            ptys.push_back(std::make_unique<PseudoTerminal>());
            const std::string port = port_of ? port_of(i) : std::string();
            fixtures.push_back({"f" + std::to_string(i), port.empty() ? ptys[i]->SlavePath() : port,
                                "veth" + std::to_string(i)});
        }
        bench = std::make_unique<TBenchWindow>(
            fixtures, [this] { ++restarts; }, kShortDelayMs);
        bench->show();
        QApplication::setActiveWindow(bench.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(bench.get()));
    }

    void TearDown() override {
        records.reset();
        bench.reset();
    }

    // Records every fixture's units into folder through one writer.
    void StartRecords(const std::filesystem::path& folder) {
        std::vector<RecordedSession> sessions;
        for (int i = 0; i < kFixtures; ++i) {
            sessions.push_back({&bench->Session(i), bench->FixtureAt(i).name});
        }
        records = std::make_unique<TStationRecords>(std::move(sessions), *bench);
        records->Start(folder);
        ASSERT_TRUE(records->Writer()->WaitIdle(10s));
    }

    // A scan as the scanner types it: its characters, then Enter.
    void ScanText(const std::string& text) {
        ASSERT_EQ(QApplication::focusWidget(), bench->Edit_SCAN);
        QTest::keyClicks(bench->Edit_SCAN, QString::fromStdString(text));
        QTest::keyClick(bench->Edit_SCAN, Qt::Key_Return);
    }

    // Label, WAN (bare, as printed on the unit) and serial number.
    void ScanUnit(int fixture) {
        std::string bare = Wan(fixture);
        std::erase(bare, ':');
        ScanText("f" + std::to_string(fixture));
        ScanText(bare);
        ScanText(Sn(fixture));
        ASSERT_TRUE(bench->Session(fixture).accepted()) << bench->Label_NEXT->text().toStdString();
    }

    // Plays every unit until each is done.
    void PlayAll(std::vector<UnitPlayer>& players) {
        const bool done = WaitForEvents(
            [&] {
                bool all = true;
                for (UnitPlayer& player : players) all = player.Poll() && all;
                return all;
            },
            60s);
        ASSERT_TRUE(done);
        for (const UnitPlayer& player : players) EXPECT_EQ(player.Wrong(), "");
    }

    bool WaitForWord(int fixture, const char* word) {
        return WaitForEvents([&] { return bench->Panel(fixture).Label_info->text() == word; });
    }

    std::vector<std::unique_ptr<PseudoTerminal>> ptys;
    std::unique_ptr<TBenchWindow> bench;
    std::unique_ptr<TStationRecords> records;
    int restarts = 0;
};

TEST_F(BenchWindowTest, FourFixturesFedByScansAllPass) {
    Start();
    EXPECT_EQ(restarts, 1);
    std::vector<UnitPlayer> players;
    for (int i = 0; i < kFixtures; ++i) {
        ASSERT_TRUE(bench->Panel(i).PortOpen()) << bench->Panel(i).Label_PORT->text().toStdString();
        ScanUnit(i);
        EXPECT_EQ(bench->Panel(i).Label_WAN->text(), QString::fromStdString("WAN: " + Wan(i)));
        EXPECT_EQ(bench->Panel(i).Label_SN->text(), QString::fromStdString("SN: " + Sn(i)));
        players.emplace_back(*ptys[i], Wan(i), Sn(i));
    }
    PlayAll(players);
    for (int i = 0; i < kFixtures; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(WaitForWord(i, "PASS"));
        EXPECT_EQ(bench->Panel(i).Label_info->palette().color(QPalette::WindowText),
                  QColor(0, 255, 0));
        EXPECT_EQ(bench->Panel(i).Label_COUNT->text(), "pass: 1   fail: 0");
        // The judged unit's identity stays in view.
        EXPECT_EQ(bench->Panel(i).Label_WAN->text(), QString::fromStdString("WAN: " + Wan(i)));
        EXPECT_EQ(bench->Panel(i).Label_SN->text(), QString::fromStdString("SN: " + Sn(i)));
        EXPECT_TRUE(bench->Panel(i).Memo_FEEDBACK->toPlainText().contains("Booting image at"));
    }
    EXPECT_EQ(bench->TotalPasses(), 4);
    EXPECT_EQ(bench->TotalFails(), 0);
    EXPECT_EQ(bench->Label_TOTALS->text(), "units: 4   PASS: 4   FAIL: 0");
    EXPECT_EQ(bench->Label_NEXT->text(), "Scan a fixture's label");
    EXPECT_EQ(QApplication::focusWidget(), bench->Edit_SCAN);
}

// Every fixture's unit has its own line in the bench's one records folder,
// with its own port and identity.
TEST_F(BenchWindowTest, EveryFixturesUnitIsRecordedWithItsOwnIdentity) {
    const TempDir temp("kx-bench-records");
    Start();
    StartRecords(temp.path());
    std::vector<UnitPlayer> players;
    for (int i = 0; i < kFixtures; ++i) {
        ScanUnit(i);
        players.emplace_back(*ptys[i], Wan(i), Sn(i));
    }
    PlayAll(players);
    for (int i = 0; i < kFixtures; ++i) ASSERT_TRUE(WaitForWord(i, "PASS"));
    ASSERT_TRUE(records->Writer()->WaitIdle(10s));
    std::map<std::string, std::vector<std::string>> by_port;
    for (const auto& entry : std::filesystem::directory_iterator(temp.path())) {
        if (entry.path().extension() != ".csv") continue;
        const records::CsvTable table = ReadCsvFile(entry.path());
        for (std::size_t row = 1; row < table.rows.size(); ++row) {
            by_port[table.rows[row].at(3)] = table.rows[row];
        }
    }
    ASSERT_EQ(by_port.size(), static_cast<std::size_t>(kFixtures));
    for (int i = 0; i < kFixtures; ++i) {
        SCOPED_TRACE(i);
        const std::vector<std::string>& row = by_port[ptys[i]->SlavePath()];
        ASSERT_EQ(row.size(), static_cast<std::size_t>(records::kDayColumnCount));
        EXPECT_EQ(row[records::kDayWanMac], Wan(i));
        EXPECT_EQ(row[records::kDaySerialNumber], Sn(i));
        // The row and its console log's name say which fixture the unit was on.
        const std::string name = "f" + std::to_string(i);
        EXPECT_EQ(row[records::kDayFixture], name);
        EXPECT_NE(row[records::kDayConsoleLog].find("_" + name + "_"), std::string::npos)
            << row[records::kDayConsoleLog];
    }
}

// Closing the window ends every fixture's unit: nothing more is sent to any.
TEST_F(BenchWindowTest, ClosingTheWindowEndsEveryUnit) {
    Start();
    std::vector<UnitPlayer> players;
    for (int i = 0; i < 2; ++i) {
        ScanUnit(i);
        players.emplace_back(*ptys[i], Wan(i), Sn(i));
        players.back().StopAfter(3);
    }
    PlayAll(players);
    bench->FormClose(bench.get());
    for (int i = 0; i < kFixtures; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(bench->Session(i).accepted());
        ptys[i]->Write("\r\nInput server IP:(10.10.10.3) ");
        EXPECT_EQ(ptys[i]->ReadFor(300ms), "");
    }
}

// One fixture's unit fails (a check put text in its error list mid-run) and
// another hangs after its programming command; the other two pass, and the
// hung one is reset and takes its next unit.
TEST_F(BenchWindowTest, OneFailingAndOneHungUnitLeaveTheOthersPassing) {
    Start();
    std::vector<UnitPlayer> players;
    for (int i = 0; i < kFixtures; ++i) {
        ScanUnit(i);
        players.emplace_back(*ptys[i], Wan(i), Sn(i));
    }
    players[3].StopAfter(7);
    ASSERT_TRUE(WaitForEvents([&] {
        players[1].Poll();
        return players[1].Row() >= 3;
    }));
    bench->Session(1).AppendErrors("TFTP transfer failed\n");
    PlayAll(players);
    ASSERT_TRUE(WaitForWord(0, "PASS"));
    ASSERT_TRUE(WaitForWord(1, "FAIL"));
    ASSERT_TRUE(WaitForWord(2, "PASS"));
    EXPECT_EQ(bench->Panel(1).Label_COUNT->text(), "pass: 0   fail: 1");
    EXPECT_EQ(bench->Panel(1).Memo_ERROR->toPlainText(), "TFTP transfer failed\n");
    EXPECT_EQ(bench->Panel(3).Label_info->text(), "WAITING");
    EXPECT_EQ(bench->Panel(3).Label_STEP->text(), "Step 8/14");
    EXPECT_EQ(bench->Label_TOTALS->text(), "units: 3   PASS: 2   FAIL: 1");

    // The hung fixture refuses a label until it is reset.
    ScanText("f3");
    EXPECT_EQ(bench->Label_NEXT->text(), "Refused: a unit is running at fixture f3")
        << bench->Label_NEXT->text().toStdString();
    EXPECT_EQ(bench->Scan().Selected(), -1);
    QTest::mouseClick(bench->Panel(3).Button_reset, Qt::LeftButton);
    ScanUnit(3);
}

// A fixture's port vanishing mid-run closes that port only; its unit ends as
// "port closed" and the other units run on to PASS.
TEST_F(BenchWindowTest, PortVanishingMidRunLeavesTheOthersPassing) {
    Start();
    std::vector<UnitPlayer> players;
    for (int i = 0; i < kFixtures; ++i) {
        ScanUnit(i);
        if (i != 2) players.emplace_back(*ptys[i], Wan(i), Sn(i));
    }
    UnitPlayer vanishing(*ptys[2], Wan(2), Sn(2));
    ASSERT_TRUE(WaitForEvents([&] {
        vanishing.Poll();
        return vanishing.Row() >= 4;
    }));
    ptys[2]->Vanish();
    ASSERT_TRUE(WaitForEvents([&] { return !bench->Panel(2).PortOpen(); }));
    EXPECT_FALSE(bench->Session(2).accepted());
    EXPECT_TRUE(bench->Panel(2).Label_PORT->text().contains("closed"));
    EXPECT_EQ(bench->Panel(2).BTN_OPENCOM->text(), QString::fromUtf8("打开串口"));
    PlayAll(players);
    for (int i : {0, 1, 3}) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(WaitForWord(i, "PASS"));
        EXPECT_TRUE(bench->Panel(i).PortOpen());
    }
    EXPECT_EQ(bench->Label_TOTALS->text(), "units: 3   PASS: 3   FAIL: 0");
    // Its label is refused while its port is closed.
    ScanText("f2");
    EXPECT_EQ(bench->Label_NEXT->text(), "Refused: fixture f2's port is closed")
        << bench->Label_NEXT->text().toStdString();
}

// A fixture whose port cannot be opened at start says why in its panel; the
// others take their units.
TEST_F(BenchWindowTest, PortThatCannotOpenLeavesTheOthersWorking) {
    Start([](int fixture) { return fixture == 1 ? std::string("/dev/kx-no-such-port") : ""; });
    EXPECT_FALSE(bench->Panel(1).PortOpen());
    EXPECT_TRUE(bench->Panel(1).Label_PORT->text().startsWith("/dev/kx-no-such-port: closed ("))
        << bench->Panel(1).Label_PORT->text().toStdString();
    std::vector<UnitPlayer> players;
    for (int i : {0, 2, 3}) {
        ScanUnit(i);
        players.emplace_back(*ptys[i], Wan(i), Sn(i));
    }
    PlayAll(players);
    for (int i : {0, 2, 3}) ASSERT_TRUE(WaitForWord(i, "PASS"));
    EXPECT_EQ(bench->Label_TOTALS->text(), "units: 3   PASS: 3   FAIL: 0");
}

// The scan line refuses what cannot go anywhere and says so; the refused
// text reaches no fixture.
TEST_F(BenchWindowTest, ScanLineRefusesAndSaysWhy) {
    Start();
    struct Case {
        const char* scan;
        const char* shown;
    };
    const Case cases[] = {
        {"00a0c91e6b2f", "Refused: scan the fixture's label first"},
        {"f9", "Refused: scan the fixture's label first"},
        {"f1", "Next scan → fixture f1: WAN MAC"},
        {"00a0c9", "Refused: not a whole WAN MAC; scan the WAN MAC of fixture f1 again"},
        {"00a0c91e6b2f", "Next scan → fixture f1: serial number"},
        {"KX818", "Refused: serial number too short; scan the serial number of fixture f1 again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scan);
        ScanText(c.scan);
        EXPECT_EQ(bench->Label_NEXT->text(), QString::fromUtf8(c.shown));
        EXPECT_TRUE(bench->Edit_SCAN->text().isEmpty());
    }
    EXPECT_EQ(bench->Label_NEXT->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_TRUE(bench->Panel(1).IsNextScan());
    for (int i : {0, 2, 3}) EXPECT_EQ(bench->Session(i).wan_text(), "");

    // A scanner that sends no Enter: the scan ends after the quiet.
    QTest::keyClicks(bench->Edit_SCAN, "f2");
    ASSERT_TRUE(WaitForEvents([&] { return bench->Edit_SCAN->text().isEmpty(); }));
    EXPECT_EQ(bench->Label_NEXT->text(), "Next scan → fixture f2: WAN MAC");
    EXPECT_TRUE(bench->Panel(2).IsNextScan());
    EXPECT_FALSE(bench->Panel(1).IsNextScan());
}

// A scan taken from the scan line leaves it with no undo history: the line
// takes a scan for every unit all shift long, and history kept across scans
// (every typed character and every clearing) would grow the station with
// every unit.
TEST_F(BenchWindowTest, ScanLineKeepsNoHistoryAcrossScans) {
    Start();
    struct Case {
        const char* scan;
        bool enter;
    };
    const Case cases[] = {
        {"f1", true},                    // a label taken
        {"00a0c9", true},                // a refused WAN MAC
        {"00a0c91e6b2f", true},          // a WAN MAC taken
        {"KX818V2SN0000012341", false},  // a serial number ended by the quiet
        {"f9", false},                   // a refused label ended by the quiet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scan);
        if (c.enter) {
            ScanText(c.scan);
        } else {
            QTest::keyClicks(bench->Edit_SCAN, c.scan);
        }
        ASSERT_TRUE(WaitForEvents([&] { return bench->Edit_SCAN->text().isEmpty(); }));
        EXPECT_FALSE(bench->Edit_SCAN->isUndoAvailable());
        EXPECT_FALSE(bench->Edit_SCAN->isRedoAvailable());
    }
}

}  // namespace
}  // namespace kx::test
