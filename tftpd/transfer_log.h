// The server's log: one line per transfer (client, file, mode, options,
// bytes, time, outcome) and lines for start and end, each with a local time
// stamp. File names from the network are escaped so they cannot forge lines.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace kx::tftpd {

class TransferLog {
  public:
    TransferLog() = default;
    TransferLog(const TransferLog&) = delete;
    TransferLog& operator=(const TransferLog&) = delete;
    ~TransferLog();

    // Appends to path; an empty path logs to standard error.
    bool Open(const std::filesystem::path& path, std::string* error);
    void Write(std::string_view line);

  private:
    std::FILE* file_ = nullptr;
};

// Printable ASCII kept, everything else (and the backslash and quote) as \xHH.
std::string EscapeForLog(std::string_view text);

}  // namespace kx::tftpd
