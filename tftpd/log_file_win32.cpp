#include <cerrno>
#include <system_error>

#include "common/utf8_path.h"
#include "tftpd/log_file.h"

namespace kx::tftpd {

std::FILE* OpenLogFile(const std::filesystem::path& path, SystemError* failure) {
    // Not inherited by child processes ("N"); the C runtime says why in errno.
    std::FILE* file = ::_wfopen(path.c_str(), L"aN");
    if (file == nullptr && failure != nullptr) {
        *failure = {{errno, std::generic_category()}, "cannot open log " + kx::Utf8FromPath(path)};
    }
    return file;
}

}  // namespace kx::tftpd
