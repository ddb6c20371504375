// The station's window chosen at start: with no fixtures, the one-unit
// window TForm_zelkor over one unit session (exactly the station as it has
// always been); with fixtures, the bench window, one session per fixture.
// Either way the records listen to every session, each with its fixture, and
// app/ reaches the window through TStationWindow only.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "app/station_records.h"
#include "common/fixtures.h"
#include "console/station_window.h"
#include "station/unit_session.h"

namespace kx {

class TBenchWindow;
class TForm_zelkor;

// Destroyed in the reverse order of its members: the records first, then the
// window, then the one-unit window's session.
struct StationStart {
    std::unique_ptr<UnitSession> session;
    std::unique_ptr<QWidget> widget;
    std::unique_ptr<TStationRecords> records;
    TStationWindow* window = nullptr;
    TForm_zelkor* form = nullptr;   // the one-unit window, if that
    TBenchWindow* bench = nullptr;  // the bench window, if that
};

// restart_tftp_server runs once, when the window is first shown.
void BuildStation(StationStart& start, const std::vector<Fixture>& fixtures,
                  const std::function<void()>& restart_tftp_server);

}  // namespace kx
