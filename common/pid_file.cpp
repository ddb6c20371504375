// The pid file's portable part: the text it holds and its check, the write
// to a temporary file renamed over the old one, and the removal that spares
// a newer server's file. The system calls are in pid_file_system.h.
#include "common/pid_file.h"

#include <charconv>
#include <string_view>

#include "common/pid_file_system.h"

namespace kx {
namespace {

// Reads no more than an id's digits, a newline and one byte to spare.
constexpr std::size_t kLongestText = 31;

// Decimal digits ended by one newline or by the end of the text, naming an
// id a process can have.
std::optional<long> ParsePidText(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const char* end = text.data() + text.size();
    long pid = 0;
    const auto [at, failure] = std::from_chars(text.data(), end, pid);
    if (failure != std::errc() || (at != end && !(*at == '\n' && at + 1 == end))) {
        return std::nullopt;
    }
    if (pid <= 0 || pid > pid_file_system::kLargestPid) return std::nullopt;
    return pid;
}

}  // namespace

std::optional<long> ReadPidFile(const std::filesystem::path& path) {
    return ParsePidText(pid_file_system::ReadStart(path, kLongestText));
}

bool WritePidFile(const std::filesystem::path& path, std::string* error) {
    const std::string pid = std::to_string(pid_file_system::CurrentPid());
    auto temporary = path;
    temporary += ".tmp." + pid;
    std::error_code failure = pid_file_system::WriteWhole(temporary, pid + "\n");
    if (!failure) std::filesystem::rename(temporary, path, failure);
    if (failure) {
        *error = "cannot write " + path.string() + ": " + failure.message();
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return false;
    }
    return true;
}

void RemovePidFileIfOurs(const std::filesystem::path& path) {
    if (ReadPidFile(path) != pid_file_system::CurrentPid()) return;
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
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
