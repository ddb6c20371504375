#include "app/station_start.h"

#include "console/Unit1.h"
#include "console/bench_window.h"

namespace kx {

void BuildStation(StationStart& start, const std::vector<Fixture>& fixtures,
                  const std::function<void()>& restart_tftp_server) {
    if (fixtures.empty()) {
        start.session = std::make_unique<UnitSession>();
        auto form = std::make_unique<TForm_zelkor>(*start.session, restart_tftp_server);
        start.form = form.get();
        start.window = form.get();
        start.records = std::make_unique<TStationRecords>(*start.session, *form);
        start.widget = std::move(form);
        return;
    }
    auto bench = std::make_unique<TBenchWindow>(fixtures, restart_tftp_server);
    std::vector<RecordedSession> sessions;
    sessions.reserve(fixtures.size());
    for (int i = 0; i < bench->FixtureCount(); ++i) {
        sessions.push_back({&bench->Session(i), bench->FixtureAt(i).name});
    }
    start.bench = bench.get();
    start.window = bench.get();
    start.records = std::make_unique<TStationRecords>(std::move(sessions), *bench);
    start.widget = std::move(bench);
}

}  // namespace kx
