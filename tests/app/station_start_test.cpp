// The window the station starts with: the one-unit window when no fixtures
// are set, the bench window with a panel and a recorded session per fixture
// otherwise; the companion is restarted once when it is first shown.
#include "app/station_start.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>

#include "console/Unit1.h"
#include "console/bench_window.h"
#include "console/fixture_panel.h"

namespace kx::test {
namespace {

TEST(StationStart, NoFixturesGiveTheOneUnitWindow) {
    int restarts = 0;
    StationStart start;
    BuildStation(start, {}, [&] { ++restarts; });
    ASSERT_NE(start.form, nullptr);
    EXPECT_EQ(start.bench, nullptr);
    EXPECT_EQ(start.window, static_cast<TStationWindow*>(start.form));
    EXPECT_EQ(&start.form->session(), start.session.get());
    EXPECT_EQ(start.widget->objectName(), "Form_zelkor");
    ASSERT_NE(start.records, nullptr);
    EXPECT_FALSE(start.records->Started());
    start.widget->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(start.widget.get()));
    EXPECT_EQ(restarts, 1);
}

TEST(StationStart, FixturesGiveTheBenchWindow) {
    const std::vector<Fixture> fixtures = {{"left", "/dev/kx-no-such-port-0", "eth1"},
                                           {"middle", "/dev/kx-no-such-port-1", "eth2"},
                                           {"right", "/dev/kx-no-such-port-2", "eth3"}};
    int restarts = 0;
    StationStart start;
    BuildStation(start, fixtures, [&] { ++restarts; });
    ASSERT_NE(start.bench, nullptr);
    EXPECT_EQ(start.form, nullptr);
    EXPECT_EQ(start.session, nullptr);
    EXPECT_EQ(start.window, static_cast<TStationWindow*>(start.bench));
    ASSERT_EQ(start.bench->FixtureCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(start.bench->Panel(i).fixture(), fixtures[i]);
        EXPECT_EQ(&start.bench->Panel(i).session(), &start.bench->Session(i));
    }
    start.window->NoteConfiguration("a note");
    EXPECT_TRUE(start.bench->Memo_set->toPlainText().contains("a note"));
    start.widget->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(start.widget.get()));
    // The companion serves the whole bench: restarted once, not per fixture.
    EXPECT_EQ(restarts, 1);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(start.bench->Panel(i).PortOpen());
}

}  // namespace
}  // namespace kx::test
