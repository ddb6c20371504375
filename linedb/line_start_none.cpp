// A build without the line database: every bench records locally only.
#include "linedb/line_start.h"

namespace kx::linedb {

LineStart StartLine(const LineSettings& settings, const std::filesystem::path& /*records_folder*/,
                    const std::function<void(const NoticeText&)>& /*notify*/) {
    if (!settings.Enabled()) return {};  // a bench as it always was
    return {nullptr,
            {Notice(KX_NOTICE("Notice",
                              "Line database: this build has none, records "
                              "are kept locally only"))}};
}

int InitLineDatabase(const LineSettings& /*settings*/, std::ostream& out) {
    out << "kx-station: this build has no line database\n";
    return 1;
}

}  // namespace kx::linedb
