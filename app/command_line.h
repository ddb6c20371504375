// kx-station's command line.
//
// The station takes a few options only; what it does with them lives
// elsewhere. ParseStationCommandLine needs no application object: main()
// parses the line before anything touches the display, so that --help,
// --version and a mistake are answered on a machine with none. Qt's own
// options (-platform, -style...) pass, for QApplication to take.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "common/fixtures.h"

namespace kx {

struct StationCommandLine {
    enum class TAction { kRun, kShowHelp, kShowVersion, kFail };

    TAction action = TAction::kRun;
    QString text;         // the help or version text to print, or what was wrong
    QString images_dir;   // --images-dir as given; empty when not given
    QString records_dir;  // absolute: --records-dir, else DefaultRecordsDir()
    QString line_db;      // --line-db as given; null when not given
    QString bench;        // --bench as given
    bool init_line_db = false;
    // --fixtures FILE: the bench's fixtures read from FILE instead of the
    // settings files' fixtures.conf (a missing or bad FILE is a mistake).
    bool fixtures_given = false;
    std::vector<Fixture> fixtures;
};

// Where the record of every unit goes unless --records-dir says otherwise:
// $XDG_DATA_HOME/kx-station/records (usually ~/.local/share/kx-station/records).
QString DefaultRecordsDir();

// arguments as QCoreApplication::arguments() gives them: the program first.
StationCommandLine ParseStationCommandLine(const QStringList& arguments);

}  // namespace kx
