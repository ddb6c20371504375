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
#include <memory>
#include <string>
#include <vector>

#include "console/fixture_panel.h"
#include "tests/console/console_test_support.h"

namespace kx::test {
namespace {

using namespace std::chrono_literals;

constexpr int kShortDelayMs = 20;
const char* const kBanner =
    "\r\n3: System Boot system code via Flash.\r\n## Booting image at bc050000 ...\r\n";

struct Exchange {
    std::string console;  // what the boot loader prints
    std::string reply;    // what the station must answer
};

std::vector<Exchange> Dialogue(const std::string& wan, const std::string& sn) {
    return {
        {"\r\nPlease choose the operation: \r\n", "9"},
        {"\r\nYou choosed 9\r\nAre you sure?(Y/N)", "y"},
        {"\r\nInput device IP:(10.10.10.123) ", "\r"},
        {"\r\nInput server IP:(10.10.10.3) ", "\r"},
        {"\r\nInput Uboot filename:(uboot.bin) ", "zxrouter.img\r"},
        {"\r\nDone!\r\nPlease choose the operation: \r\n", "4"},
        {"\r\nYou choosed 4\r\nMT7628 # ", "setmac " + wan + " \"" + sn + "\" 61803398\r"},
        {"\r\nMT7628 # ", "spi erase 0x30000 10000\r"},
        {"\r\nErasing...\r\nMT7628 # ", "reset\r"},
        {"\r\nU-Boot 1.1.3\r\nPlease choose the operation: \r\n", "2"},
        {"\r\nYou choosed 2\r\nAre you sure?(Y/N)", "y"},
        {"\r\nInput device IP:(10.10.10.123) ", "\r"},
        {"\r\nInput server IP:(10.10.10.3) ", "\r"},
        {"\r\nInput Linux Kernel filename:(root_uImage) ", "firmware.img\r"},
    };
}

// One unit's boot loader on a pseudo-terminal, played a step at a time so
// that several units run at once in the test's one thread: each Poll prints
// the next prompt once the last reply came, and the banner after the last.
class UnitPlayer {
  public:
    UnitPlayer(PseudoTerminal& pty, const std::string& wan, const std::string& sn)
        : pty_(pty), dialogue_(Dialogue(wan, sn)) {}

    // Stops after `rows` replies (a unit that hangs there).
    void StopAfter(std::size_t rows) { stop_after_ = rows; }

    // True once the banner went out, or the unit stopped.
    bool Poll() {
        if (done_) return true;
        if (!printed_) {
            if (row_ == dialogue_.size()) {
                pty_.Write(kBanner);
                done_ = true;
                return true;
            }
            pty_.Write(dialogue_[row_].console);
            printed_ = true;
        }
        got_ += pty_.ReadFor(0ms);
        const std::string& want = dialogue_[row_].reply;
        if (got_.size() < want.size()) return false;
        if (got_ != want) wrong_ = "row " + std::to_string(row_) + ": sent '" + got_ + "'";
        got_.clear();
        printed_ = false;
        ++row_;
        if (row_ == stop_after_) done_ = true;
        return done_;
    }

    std::size_t Row() const { return row_; }
    const std::string& Wrong() const { return wrong_; }
    const std::string& SetmacSent() const { return dialogue_[6].reply; }

  private:
    PseudoTerminal& pty_;
    std::vector<Exchange> dialogue_;
    std::size_t row_ = 0;
    std::size_t stop_after_ = 0;  // 0: plays to the banner
    bool printed_ = false;
    bool done_ = false;
    std::string got_;
    std::string wrong_;
};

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

    void TearDown() override { bench.reset(); }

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
        players.emplace_back(*ptys[i], Wan(i), Sn(i));
    }
    PlayAll(players);
    for (int i = 0; i < kFixtures; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(WaitForWord(i, "PASS"));
        EXPECT_EQ(bench->Panel(i).Label_info->palette().color(QPalette::WindowText),
                  QColor(0, 255, 0));
        EXPECT_EQ(bench->Panel(i).Label_COUNT->text(), "pass: 1   fail: 0");
        EXPECT_TRUE(bench->Panel(i).Memo_FEEDBACK->toPlainText().contains("Booting image at"));
    }
    EXPECT_EQ(bench->TotalPasses(), 4);
    EXPECT_EQ(bench->TotalFails(), 0);
    EXPECT_EQ(bench->Label_TOTALS->text(), "units: 4   PASS: 4   FAIL: 0");
    EXPECT_EQ(bench->Label_NEXT->text(), "Scan a fixture's label");
    EXPECT_EQ(QApplication::focusWidget(), bench->Edit_SCAN);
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
    EXPECT_TRUE(bench->Label_NEXT->text().contains("f3"))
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
    EXPECT_TRUE(bench->Label_NEXT->text().contains("port is closed"))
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
        {"00a0c91e6b2f", "Refused: Scan the fixture's label first"},
        {"f9", "Refused: Scan the fixture's label first"},
        {"f1", "Next scan → fixture f1: WAN MAC"},
        {"00a0c9", "Refused: Not a WAN MAC address: scan the WAN MAC again"},
        {"00a0c91e6b2f", "Next scan → fixture f1: serial number"},
        {"KX818", "Refused: Serial number too short: scan the serial number again"},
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
}

}  // namespace
}  // namespace kx::test
