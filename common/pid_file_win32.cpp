// The pid file on Windows: the same contract with the standard library's
// files. The station itself finds the server by its window.
#include <process.h>

#include <charconv>
#include <fstream>
#include <system_error>

#include "pid_file.h"

namespace kx {

std::optional<long> ReadPidFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text(32, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size() - 1));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.empty()) return std::nullopt;
    const char* end = text.data() + text.size();
    long pid = 0;
    const auto [at, failure] = std::from_chars(text.data(), end, pid);
    if (failure != std::errc() || (at != end && !(*at == '\n' && at + 1 == end)) || pid <= 0) {
        return std::nullopt;
    }
    return pid;
}

bool WritePidFile(const std::filesystem::path& path, std::string* error) {
    auto temporary = path;
    temporary += ".tmp." + std::to_string(::_getpid());
    std::error_code failure;
    {
        std::ofstream out(temporary, std::ios::trunc | std::ios::binary);
        out << ::_getpid() << "\n";
        out.close();
        if (!out) failure = std::make_error_code(std::errc::io_error);
    }
    if (!failure) std::filesystem::rename(temporary, path, failure);
    if (failure) {
        *error = "cannot write " + path.string() + ": " + failure.message();
        std::filesystem::remove(temporary, failure);
        return false;
    }
    return true;
}

void RemovePidFileIfOurs(const std::filesystem::path& path) {
    std::error_code ignored;
    if (ReadPidFile(path) == static_cast<long>(::_getpid())) std::filesystem::remove(path, ignored);
}

bool PidFile::Write(const std::filesystem::path& path, std::string* error) {
    if (!WritePidFile(path, error)) return false;
    path_ = path;
    return true;
}

void PidFile::Remove() {
    if (path_.empty()) return;
    RemovePidFileIfOurs(path_);
    path_.clear();
}

}  // namespace kx
