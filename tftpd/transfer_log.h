// The server's log: one line per transfer (client, file, mode, options,
// bytes, time, outcome) and lines for start and end, each with a local time
// stamp. File names from the network are escaped so they cannot forge lines,
// and cut to a short prefix so they cannot fill the log. A log file that
// reaches its size limit is renamed to the same name with ".1" (replacing
// the one before) and begun anew, so it never takes more than twice that.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "common/system_error.h"

namespace kx::tftpd {

class TransferLog {
  public:
    TransferLog() = default;
    TransferLog(const TransferLog&) = delete;
    TransferLog& operator=(const TransferLog&) = delete;
    ~TransferLog();

    static constexpr std::uint64_t kMaxBytes = std::uint64_t{1} << 20;

    // Appends to path; an empty path logs to standard error. The failure
    // when the file cannot be opened.
    SystemError Open(const std::filesystem::path& path, std::uint64_t max_bytes = kMaxBytes);
    void Write(std::string_view line);

  private:
    void Rotate();

    std::mutex mutex_;  // Write comes from the transfer loops' threads too
    std::FILE* file_ = nullptr;
    std::filesystem::path path_;
    std::uint64_t size_ = 0;
    std::uint64_t max_bytes_ = kMaxBytes;
};

// Names from the network are logged up to this many bytes.
inline constexpr std::size_t kLoggedNameBytes = 64;

// Printable ASCII kept, everything else (and the backslash and quote) as \xHH.
// Text longer than max_bytes is cut there, followed by "...(N bytes)" with
// its whole length.
std::string EscapeForLog(std::string_view text, std::size_t max_bytes = SIZE_MAX);

}  // namespace kx::tftpd
