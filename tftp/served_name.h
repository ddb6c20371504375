// Which names in the served folder a client may ask for, by their text alone:
// a leading "/" names the folder itself ("/sub/f" is "sub/f"), as boot
// loaders often write names, and no component may start with a dot
// (".ssh/id_rsa", ".env", ".."). OpenServedFile checks the same again on the
// path it really opened, whatever links led there.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kx::tftp {

// Whether a component of a relative path starts with a dot.
bool HasHiddenComponent(std::string_view path);

// The name relative to the served folder, or nothing when it names no file
// that may be served (empty, only slashes, or hidden).
std::optional<std::string> ServedName(std::string_view requested);

}  // namespace kx::tftp
