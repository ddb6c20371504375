// A build without the line database (Windows): the report reads folders only.
#include "report/line_source.h"

namespace kx::report {

bool SettingsLineConnection(std::string* /*connection*/, bool* /*allow_unverified_server*/,
                            std::string* error) {
    *error = "this build has no line database";
    return false;
}

std::unique_ptr<RecordSource> MakeLineSource(const std::string& /*connection*/,
                                             bool /*allow_unverified_server*/, std::string* error) {
    *error = "this build has no line database";
    return nullptr;
}

std::string LineSourceWarning(const std::string& /*connection*/, bool /*allow_unverified_server*/) {
    return {};
}

}  // namespace kx::report
