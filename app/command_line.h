// The station's command line.
//
//   --records-dir DIR   where the record of every unit goes (default: the
//                       user's data folder, $XDG_DATA_HOME/kx-station/records,
//                       usually ~/.local/share/kx-station/records)
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace kx {

struct TCommandLine {
    QString recordsDir;  // absolute
};

// The default records folder.
QString DefaultRecordsDir();

// Reads the program's arguments (the program's name first). On a bad or
// unknown option returns nothing and *error says why.
std::optional<TCommandLine> ParseCommandLine(const QStringList& arguments, QString* error);

}  // namespace kx
