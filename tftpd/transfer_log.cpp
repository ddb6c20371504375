/*
 * Appends time-stamped lines to a file, or to standard error, under one mutex shared by all
 * threads. It counts the bytes written so the file can be rotated at a limit. Open chooses the
 * target and seeds the count from the existing file's size. Write stamps each line, rotates first
 * when the line would pass the limit, then appends and flushes. EscapeForLog makes text from the
 * network printable.
 */
#include "tftpd/transfer_log.h"

#include <array>
#include <cstring>
#include <ctime>

#include "common/local_time.h"
#include "tftpd/log_file.h"

namespace kx::tftpd {

TransferLog::~TransferLog() {
    if (file_ != nullptr && file_ != stderr) std::fclose(file_);
}

SystemError TransferLog::Open(const std::filesystem::path& path, std::uint64_t max_bytes) {
    if (file_ != nullptr && file_ != stderr) std::fclose(file_);
    path_ = path;
    max_bytes_ = max_bytes;
    if (path.empty()) {
        file_ = stderr;
        return {};
    }
    SystemError failure;
    file_ = OpenLogFile(path, &failure);
    std::error_code ignored;
    const auto size = std::filesystem::file_size(path, ignored);
    // When the size cannot be read the count starts at 0, so the first line never rotates.
    size_ = ignored ? 0 : size;
    return failure;
}

void TransferLog::Rotate() {
    std::fclose(file_);
    file_ = nullptr;
    std::error_code ignored;
    std::filesystem::path older = path_;
    older += ".1";
    std::filesystem::rename(path_, older, ignored);
    file_ = OpenLogFile(path_);
    size_ = 0;
}

void TransferLog::Write(std::string_view line) {
    const std::lock_guard lock(mutex_);
    if (file_ == nullptr) return;
    std::array<char, 32> stamp{};
    const std::time_t now = std::time(nullptr);
    const std::tm local = LocalTime(now);
    std::strftime(stamp.data(), stamp.size(), "%Y-%m-%d %H:%M:%S", &local);
    // The 2 accounts for the space after the stamp and the newline.
    const std::uint64_t bytes = std::strlen(stamp.data()) + 2 + line.size();
    // Standard error is never rotated. The size_ > 0 test lets a single line larger than the limit
    // go into an empty file instead of rotating on every write. For example, with 1 MiB as the
    // limit and 1048500 bytes used, a 100-byte line plus its 21 framing bytes rotates first.
    if (!path_.empty() && size_ > 0 && size_ + bytes > max_bytes_) {
        Rotate();
        // If the reopen fails, file_ stays null and later lines are dropped.
        if (file_ == nullptr) return;
    }
    std::fprintf(file_, "%s %.*s\n", stamp.data(), static_cast<int>(line.size()), line.data());
    std::fflush(file_);
    size_ += bytes;
}

std::string EscapeForLog(std::string_view text, std::size_t max_bytes) {
    std::string out;
    for (const char c : text.substr(0, max_bytes)) {
        const auto byte = static_cast<unsigned char>(c);
        // A newline becomes \x0A and a quote becomes \x22.
        if (byte >= 0x20 && byte < 0x7F && c != '\\' && c != '"') {
            out.push_back(c);
        } else {
            std::array<char, 5> hex{};
            std::snprintf(hex.data(), hex.size(), "\\x%02X", byte);
            out += hex.data();
        }
    }
    // A 100-byte name cut at 64 bytes gives 64 escaped bytes followed by "...(100 bytes)".
    if (text.size() > max_bytes) out += "...(" + std::to_string(text.size()) + " bytes)";
    return out;
}

}  // namespace kx::tftpd
