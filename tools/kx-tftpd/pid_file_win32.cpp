// The pid file on Windows: the same contract with the standard library's
// files; the station itself finds the server by its window.
#include <process.h>

#include <fstream>
#include <system_error>

#include "pid_file.h"

namespace kx::tftpd {

bool PidFile::Write(const std::filesystem::path& path, std::string* error) {
    auto temporary = path;
    temporary += ".tmp." + std::to_string(::_getpid());
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << ::_getpid() << "\n";
        out.close();
        std::error_code failure;
        if (!out || (std::filesystem::rename(temporary, path, failure), failure)) {
            *error = "cannot write " + path.string() + ": " +
                     (failure ? failure.message() : std::string("write failed"));
            std::filesystem::remove(temporary, failure);
            return false;
        }
    }
    path_ = path;
    return true;
}

void PidFile::Remove() {
    if (path_.empty()) return;
    long recorded = 0;
    {
        std::ifstream in(path_);
        in >> recorded;
    }
    std::error_code ignored;
    if (recorded == ::_getpid()) std::filesystem::remove(path_, ignored);
    path_.clear();
}

}  // namespace kx::tftpd
