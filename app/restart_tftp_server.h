// Restarts the companion TFTP server kx-tftpd when the window is shown.
//
// The running server is found through the process id it records in
// tftpd.pid of the runtime directory. It is asked to end with SIGTERM only
// when that process is a kx-tftpd of this user, told by its name and real
// user in /proc/PID/status: the package's file capability makes the server
// non-dumpable, so its /proc/PID/exe cannot be read by its own user. A stale
// file naming some other process harms nothing; the call does not wait for
// the old server to end (the new one waits for the port itself). A fresh
// server is then started detached: in a new session, with no terminal, its
// standard streams on /dev/null (it has its own log), and not a child of the
// caller, so it outlives the station and leaves no zombie. It serves the
// images folder given (--folder) and nothing else; on a bench of fixtures,
// each fixture on its own interface (--fixture NAME=IFACE, Linux only: the
// Windows server refuses the option and says so in its log). The program is looked up
// next to the running executable first, then on PATH.
//
// The call never waits for the new server: it gives back a watch that tells,
// without blocking, whether the server started is serving yet, or ended
// without serving (the port held by a server that could not be replaced,
// which then serves some other folder), or was never started at all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/fixtures.h"

namespace kx {

enum class TftpServerState { kStarting, kServing, kNotServing };

// The server one restart started. Linux: it reports through a pipe given as
// --ready-fd; Windows: through its process and the pid file it writes.
class TftpServerWatch {
  public:
    TftpServerWatch() = default;  // no server was started
    TftpServerWatch(std::intptr_t handle, long pid, std::filesystem::path pid_file);
    TftpServerWatch(TftpServerWatch&& other) noexcept;
    TftpServerWatch& operator=(TftpServerWatch&& other) noexcept;
    TftpServerWatch(const TftpServerWatch&) = delete;
    TftpServerWatch& operator=(const TftpServerWatch&) = delete;
    ~TftpServerWatch();

    // Never waits. Once kServing or kNotServing, stays so.
    TftpServerState Check();

  private:
    void Close() noexcept;

    std::intptr_t handle_ = -1;  // the pipe's read end, or the process handle
    long pid_ = 0;
    std::filesystem::path pid_file_;
    TftpServerState state_ = TftpServerState::kNotServing;
};

TftpServerWatch RestartTftpServer(const std::filesystem::path& images_folder,
                                  const std::vector<Fixture>& fixtures = {});

// Whether this system's server can serve each fixture on its own interface:
// Linux can; Windows cannot tell two networks with one address apart by
// interface, so there a station runs one unit.
bool CompanionServesFixtures();

// A --fixture NAME=IFACE for each fixture, as the server takes them.
std::vector<std::string> CompanionFixtureArguments(const std::vector<Fixture>& fixtures);

struct TftpRestartOptions {
    std::filesystem::path pid_file;        // empty: no running server is looked for
    std::filesystem::path executable_dir;  // looked in first; empty: skipped
    std::string search_path;               // a PATH value, searched next
    std::vector<std::string> arguments;    // given to the new server
};

// The same with every place given, for tests.
TftpServerWatch RestartTftpServer(const TftpRestartOptions& options);

// True when the process status text (the contents of /proc/PID/status)
// names a process called kx-tftpd whose real user is uid.
bool IsTftpServerStatus(const std::string& status, unsigned long uid);

}  // namespace kx
