// Four fixtures at once through the real bench window, wired as a bench is:
// a veth pair per fixture with the same PC address on every PC end and the
// same unit address behind each, the real kx-tftpd serving each fixture's
// interface, one kx-unit-sim per fixture in its unit's namespace on a
// pseudo-terminal of its own, and the window on the offscreen platform with
// those pseudo-terminals as the fixtures' ports. The operator's scanner is
// keystrokes into the one scan line: the fixture's label, the WAN MAC, the
// serial number, each ending with Enter; each unit is powered on once
// scanned, while the others run.
//
// Named namespaces need root; the test skips otherwise. CTest runs it
// through in_private_network.py, so the PC ends and port 69 are its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <functional>
#include <memory>
#include <set>

#include "console/bench_window.h"
#include "console/fixture_panel.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/fixture_rig.h"

namespace kx::test {
namespace {

constexpr int kFixtures = 4;
// Short waits before the station's replies; the units' own delays at 1/20.
constexpr int kReplyDelayMs = 200;
constexpr const char* kTimeScale = "0.05";

// As a scanner reads them off each unit's label.
std::string MacScanned(int i) {
    return "00a0c91e6b3" + std::to_string(i);
}
std::string Mac(int i) {
    return "00:A0:C9:1E:6B:3" + std::to_string(i);
}
std::string Sn(int i) {
    return "KX818V2SN000001234" + std::to_string(i);
}

class BenchFixturesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string why = FixtureNetwork::Unavailable();
        if (!why.empty()) GTEST_SKIP() << why;
    }
    void TearDown() override {
        // The window closes its ports before the units and networks go.
        window.reset();
        rig.reset();
    }

    // The rig with the options given, and the window on it.
    void StartBench(const std::vector<std::vector<std::string>>& faults = {}) {
        FixtureRigOptions options;
        options.fixtures = kFixtures;
        options.time_scale = kTimeScale;
        options.fixture_sim_options = faults;
        rig = std::make_unique<FixtureRig>(temp.path(), options);
        ASSERT_EQ(rig->error(), "");
        window =
            std::make_unique<TBenchWindow>(rig->Fixtures(), std::function<void()>{}, kReplyDelayMs);
        window->show();
        QApplication::setActiveWindow(window.get());
        for (int i = 0; i < kFixtures; ++i) {
            ASSERT_TRUE(WaitForEvents([&] { return window->Panel(i).Comm1.Connected(); }))
                << "fixture " << i << "'s port did not open";
        }
    }

    // One scan: keystrokes into the scan line at scanner speed, then Enter.
    void ScanText(const std::string& text) {
        window->Edit_SCAN->setFocus();
        QTest::keyClicks(window->Edit_SCAN, QString::fromStdString(text), Qt::NoModifier, 5);
        QTest::keyClick(window->Edit_SCAN, Qt::Key_Return);
        QApplication::processEvents();
    }

    // The fixture's label, the unit's WAN MAC and SN; then its power-on.
    void FeedFixture(int i) {
        ScanText(FixtureRig::Name(i));
        ScanText(MacScanned(i));
        ScanText(Sn(i));
        ASSERT_TRUE(
            WaitForEvents([&] { return window->Session(i).state().StartPending; }, kStepGuard))
            << "fixture " << i
            << " did not accept its unit: " << window->Label_NEXT->text().toStdString();
        rig->Unit(i).PowerCycle();
    }

    int Verdicts(int i) {
        const auto& state = window->Session(i).state();
        return state.PassCount + state.FailCount;
    }

    // The unit of fixture i passed with its own identity, fetching both images
    // whole over its own fixture's network.
    void ExpectPassedWithItsOwnIdentity(int i) {
        SCOPED_TRACE("fixture " + FixtureRig::Name(i));
        EXPECT_EQ(window->Session(i).state().PassCount, 1);
        EXPECT_EQ(window->Session(i).state().FailCount, 0);
        const UnitSimProcess& unit = rig->Unit(i);
        const QJsonArray powerOns = unit.Record().value("power_ons").toArray();
        ASSERT_EQ(powerOns.size(), 1);
        const QJsonObject run = powerOns.at(0).toObject();
        EXPECT_EQ(run.value("setmac").toObject().value("line").toString().toStdString(),
                  SetmacLine(Mac(i), Sn(i)));
        const struct {
            const char* key;
            const char* file;
            const Bytes& image;
        } images[] = {{"uboot", "zxrouter.img", rig->BootLoader()},
                      {"firmware", "firmware.img", rig->Firmware()}};
        const std::vector<std::string> served = rig->CompanionLines(i);
        for (const auto& image : images) {
            SCOPED_TRACE(image.key);
            const QJsonObject write = run.value(image.key).toObject();
            EXPECT_EQ(write.value("size").toInteger(), static_cast<qint64>(image.image.size()));
            EXPECT_EQ(write.value("crc32").toString().toStdString(), Crc32Hex(image.image));
            const auto done = std::count_if(served.begin(), served.end(), [&](const auto& line) {
                return line.find(image.file) != std::string::npos &&
                       line.find("outcome=done") != std::string::npos;
            });
            EXPECT_EQ(done, 1) << rig->Companion().Log();
        }
    }

    TempDir temp{"kx-bench-e2e"};
    std::unique_ptr<FixtureRig> rig;
    std::unique_ptr<TBenchWindow> window;
};

TEST_F(BenchFixturesTest, FourFixturesPassAtOnce) {
    StartBench();
    ASSERT_FALSE(HasFatalFailure());
    for (int i = 0; i < kFixtures; ++i) {
        FeedFixture(i);
        ASSERT_FALSE(HasFatalFailure());
    }
    ASSERT_TRUE(WaitForEvents(
        [&] {
            for (int i = 0; i < kFixtures; ++i)
                if (Verdicts(i) == 0) return false;
            return true;
        },
        kUnitGuard));
    for (int i = 0; i < kFixtures; ++i) ExpectPassedWithItsOwnIdentity(i);
    const std::string log = rig->Companion().Log();
    EXPECT_NE(log.find("for fixtures F0 on fx0, F1 on fx1, F2 on fx2, F3 on fx3"),
              std::string::npos)
        << log;
}

// One fixture's unit in trouble while the other three run to PASS.
struct FaultCase {
    const char* name;
    std::vector<std::string> sim_options;  // the troubled unit's faults
    bool kill_mid_run;                     // its pseudo-terminal vanishes
};

class BenchFixtureFaultTest : public BenchFixturesTest,
                              public ::testing::WithParamInterface<FaultCase> {};

TEST_P(BenchFixtureFaultTest, OneFixtureInTroubleLeavesTheOthers) {
    constexpr int kTroubled = 2;
    std::vector<std::vector<std::string>> faults(kFixtures);
    faults[kTroubled] = GetParam().sim_options;
    StartBench(faults);
    ASSERT_FALSE(HasFatalFailure());
    for (int i = 0; i < kFixtures; ++i) {
        FeedFixture(i);
        ASSERT_FALSE(HasFatalFailure());
    }
    UnitSimProcess& troubled = rig->Unit(kTroubled);
    if (GetParam().kill_mid_run) {
        // Past the boot loader's load, before its verdict.
        ASSERT_TRUE(WaitForEvents([&] { return window->Session(kTroubled).state().StepIndex >= 7; },
                                  kUnitGuard));
        troubled.Kill();
    }
    const std::set<int> others = {0, 1, 3};
    ASSERT_TRUE(WaitForEvents(
        [&] {
            for (const int i : others)
                if (Verdicts(i) == 0) return false;
            return true;
        },
        kUnitGuard));
    for (const int i : others) ExpectPassedWithItsOwnIdentity(i);

    EXPECT_EQ(window->Session(kTroubled).state().PassCount, 0);
    if (GetParam().kill_mid_run) {
        EXPECT_TRUE(
            WaitForEvents([&] { return !window->Panel(kTroubled).Comm1.Connected(); }, kStepGuard))
            << "the vanished port stays open";
    } else {
        // The unit gave up its firmware load, and fetched nothing on
        // another fixture's network.
        const auto fetches = troubled.Events(kx::sim::EventType::kFetch);
        ASSERT_FALSE(fetches.empty());
        EXPECT_FALSE(fetches.back().value("ok").toBool());
        EXPECT_TRUE(window->Panel(kTroubled).Comm1.Connected());
    }
    for (const int i : others) EXPECT_TRUE(window->Panel(i).Comm1.Connected()) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BenchFixtureFaultTest,
    ::testing::Values(FaultCase{"FirmwareLoadFails", {"--fail-fetch", "firmware"}, false},
                      FaultCase{"PortVanishesMidRun", {}, true}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kx::test
