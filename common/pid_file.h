// The process-id file through which the station finds the running companion
// server. It is written atomically (a temporary file renamed over it) and
// removed at the end only when it still names this process, so a newer
// server's file survives an older one's exit. This is the only place that
// writes, reads or removes one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kx {

// The process id recorded in path: decimal digits ended by a newline or the
// end of the file. Nothing when the file is missing, a link, unreadable, or
// holds anything else or an id no process can have (0 or beyond the system's
// range).
std::optional<long> ReadPidFile(const std::filesystem::path& path);

// Records this process's id in path; on failure says why.
bool WritePidFile(const std::filesystem::path& path, std::string* error);

// Removes path if it still holds this process's id.
void RemovePidFileIfOurs(const std::filesystem::path& path);

// A pid file written by this process and removed (if still ours) at the end.
class PidFile {
  public:
    PidFile() = default;
    PidFile(const PidFile&) = delete;
    PidFile& operator=(const PidFile&) = delete;
    ~PidFile() { Remove(); }

    bool Write(const std::filesystem::path& path, std::string* error);
    void Remove();

  private:
    std::filesystem::path path_;
};

}  // namespace kx
