#include "line_options.h"

#include "record_names.h"

namespace kx {

bool StationLineSettings(const StationCommandLine& line, const std::filesystem::path& images,
                         records::LineSettings* settings, QString* error) {
    std::string problem;
    const bool loaded = records::LoadLineSettings(records::LineSettingsFiles(), settings, &problem);
    if (!loaded) {
        *error = QString::fromStdString(problem);
        settings->connection.clear();  // a broken file names no database
    }
    if (!line.lineDb.isNull()) {
        settings->connection =
            line.lineDb == QStringLiteral("none") ? std::string() : line.lineDb.toStdString();
    }
    if (!line.bench.isEmpty()) settings->bench = line.bench.toStdString();
    if (settings->bench.empty()) settings->bench = records::HostName();
    settings->images = images;
    return loaded;
}

}  // namespace kx
