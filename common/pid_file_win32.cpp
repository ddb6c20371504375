// The pid file's calls on Windows, with the standard library's files. The
// station itself finds the server by its window.
#include <process.h>

#include <fstream>
#include <limits>

#include "common/pid_file_system.h"

namespace kx::pid_file_system {

// Windows gives no bound of its own below the largest long.
const long kLargestPid = std::numeric_limits<long>::max();

long CurrentPid() {
    return ::_getpid();
}

std::string ReadStart(const std::filesystem::path& path, std::size_t limit) {
    std::ifstream in(path, std::ios::binary);
    std::string text(limit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

std::error_code WriteWhole(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::trunc | std::ios::binary);
    out << text;
    out.close();
    if (!out) return std::make_error_code(std::errc::io_error);
    return {};
}

}  // namespace kx::pid_file_system
