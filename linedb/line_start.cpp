#include "linedb/line_start.h"

#include "linedb/line_database.h"
#include "linedb/line_schema.h"
#include "linedb/line_sender.h"

namespace kx::linedb {

LineStart StartLine(const LineSettings& settings, const std::filesystem::path& records_folder,
                    const std::function<void(const NoticeText&)>& notify) {
    if (!settings.Enabled()) return {};  // a bench as it always was
    std::string error;
    if (!CheckLineConnection(settings.connection, &error)) {
        return {
            nullptr,
            {Notice(KX_NOTICE("Notice", "Line database refused: %1; records are kept locally only"),
                    {error})}};
    }
    auto sender = std::make_shared<LineSender>(settings, records_folder, notify);
    std::vector<NoticeText> memo{
        Notice(KX_NOTICE("Notice", "Line database: %1, bench %2"),
               {DescribeLineConnection(settings.connection), settings.bench})};
    if (settings.allow_unverified_server && !LineVerifiesServer(settings.connection)) {
        memo.push_back(Notice(kUnverifiedServerWarning));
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
