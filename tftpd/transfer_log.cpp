#include "transfer_log.h"

#include <array>
#include <cstring>
#include <ctime>

#include "log_file.h"

namespace kx::tftpd {

TransferLog::~TransferLog() {
    if (file_ != nullptr && file_ != stderr) std::fclose(file_);
}

bool TransferLog::Open(const std::filesystem::path& path, std::string* error) {
    if (path.empty()) {
        file_ = stderr;
        return true;
    }
    file_ = OpenLogFile(path, error);
    return file_ != nullptr;
}

void TransferLog::Write(std::string_view line) {
    if (file_ == nullptr) return;
    std::array<char, 32> stamp{};
    const std::time_t now = std::time(nullptr);
    const std::tm local = LocalTime(now);
    std::strftime(stamp.data(), stamp.size(), "%Y-%m-%d %H:%M:%S", &local);
    std::fprintf(file_, "%s %.*s\n", stamp.data(), static_cast<int>(line.size()), line.data());
    std::fflush(file_);
}

std::string EscapeForLog(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '\\' && c != '"') {
            out.push_back(c);
        } else {
            std::array<char, 5> hex{};
            std::snprintf(hex.data(), hex.size(), "\\x%02X", byte);
            out += hex.data();
        }
    }
    return out;
}

}  // namespace kx::tftpd
