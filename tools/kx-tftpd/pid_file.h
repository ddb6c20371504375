// The process-id file through which the station finds the running server.
// It is written atomically (a temporary file renamed over it) and removed at
// the end only when it still names this process, so a newer server's file
// survives an older one's exit.
#pragma once

#include <filesystem>
#include <string>

namespace kx::tftpd {

class PidFile {
  public:
    PidFile() = default;
    PidFile(const PidFile&) = delete;
    PidFile& operator=(const PidFile&) = delete;
    ~PidFile() { Remove(); }

    // Records this process's id in path; on failure says why.
    bool Write(const std::filesystem::path& path, std::string* error);
    // Removes the file if it still holds this process's id.
    void Remove();

  private:
    std::filesystem::path path_;
};

}  // namespace kx::tftpd
