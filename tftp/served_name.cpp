/*
 * ServedName drops leading slashes and then refuses the name if HasHiddenComponent finds a
 * component starting with a dot.
 */
#include "tftp/served_name.h"

namespace kx::tftp {

bool HasHiddenComponent(std::string_view path) {
    std::size_t at = 0;
    while (at < path.size()) {
        auto end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        // An empty component, as in "a//b", starts with "/" and passes.
        if (path[at] == '.') return true;
        at = end + 1;
    }
    return false;
}

std::optional<std::string> ServedName(std::string_view requested) {
    const auto first = requested.find_first_not_of('/');
    if (first == std::string_view::npos) return std::nullopt;
    const auto name = requested.substr(first);
    if (HasHiddenComponent(name)) return std::nullopt;
    return std::string(name);
}

}  // namespace kx::tftp
