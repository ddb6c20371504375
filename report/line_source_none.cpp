// A build without the line database (Windows): the report reads folders only.
#include "line_source.h"

namespace kx::report {

bool SettingsLineConnection(std::string* /*connection*/, std::string* error) {
    *error = "this build has no line database";
    return false;
}

std::unique_ptr<RecordSource> MakeLineSource(const std::string& /*connection*/,
                                             std::string* error) {
    *error = "this build has no line database";
    return nullptr;
}

}  // namespace kx::report
