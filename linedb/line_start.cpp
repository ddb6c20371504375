#include "linedb/line_start.h"

#include "linedb/line_database.h"
#include "linedb/line_schema.h"
#include "linedb/line_sender.h"

namespace kx::linedb {

LineStart StartLine(const LineSettings& settings, const std::filesystem::path& records_folder,
                    const std::function<void(const std::string&)>& notify) {
    if (!settings.Enabled()) return {};  // a bench as it always was
    std::string error;
    if (!CheckLineConnection(settings.connection, &error)) {
        return {nullptr, "Line database refused: " + error + "; records are kept locally only"};
    }
    auto sender = std::make_shared<LineSender>(settings, records_folder, notify);
    std::string memo = "Line database: " + DescribeLineConnection(settings.connection) +
                       ", bench " + settings.bench;
    if (settings.allow_unverified_server && !LineVerifiesServer(settings.connection)) {
        memo += std::string("\n") + kUnverifiedServerWarning;
    }
    return {sender, memo};
}

int InitLineDatabase(const LineSettings& settings, std::ostream& out) {
    std::string error;
    if (!settings.Enabled()) {
        out << "kx-station: no line database is set (line.conf's connection, or --line-db)\n";
        return 1;
    }
    if (!CheckLineConnection(settings.connection, &error)) {
        out << "kx-station: " << error << "\n";
        return 1;
    }
    if (settings.allow_unverified_server && !LineVerifiesServer(settings.connection)) {
        out << "kx-station: " << kUnverifiedServerWarning << "\n";
    }
    LineDatabase database(settings.connection, settings.allow_unverified_server);
    int applied = 0;
    if (!database.Connect(&error) || !database.Migrate(&applied, &error)) {
        out << "kx-station: line database " << DescribeLineConnection(settings.connection) << ": "
            << error << "\n";
        return 1;
    }
    out << "kx-station: line database " << DescribeLineConnection(settings.connection)
        << ": schema at version " << LineMigrations().size() << " (" << applied
        << " migrations applied)\n";
    return 0;
}

}  // namespace kx::linedb
