#include "app/line_options.h"

#include "records/record_names.h"

namespace kx {

bool StationLineSettings(const StationCommandLine& line, const std::filesystem::path& images,
                         linedb::LineSettings* settings, QString* error) {
    std::string problem;
    const bool loaded = linedb::LoadLineSettings(linedb::LineSettingsFiles(), settings, &problem);
    if (!loaded) {
        *error = QString::fromStdString(problem);
        settings->connection.clear();  // a broken file names no database
    }
    if (!line.line_db.isNull()) {
        settings->connection =
            line.line_db == QStringLiteral("none") ? std::string() : line.line_db.toStdString();
    }
    if (!line.bench.isEmpty()) settings->bench = line.bench.toStdString();
    if (settings->bench.empty()) settings->bench = records::HostName();
    settings->images = images;
    return loaded;
}

}  // namespace kx
