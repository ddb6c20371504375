#include <cerrno>
#include <system_error>

#include "log_file.h"
#include "utf8_path.h"

namespace kx::tftpd {

std::FILE* OpenLogFile(const std::filesystem::path& path, std::string* error) {
    // Not inherited by child processes ("N").
    std::FILE* file = ::_wfopen(path.c_str(), L"aN");
    if (file == nullptr) {
        *error = "cannot open log " + kx::Utf8FromPath(path) + ": " +
                 std::generic_category().message(errno);
    }
    return file;
}

}  // namespace kx::tftpd
