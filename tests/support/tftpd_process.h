// Helpers for tests that run the real kx-tftpd on loopback: a private
// folder, child processes with a hang guard, the server itself, and a bare
// UDP client that sends and receives TFTP packets one by one.
//
// The server is told to pick its port (--port 0 unless one is given) and to
// say which through --ready-fd, so a test starts it once and knows it serves.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/runtime_dir.h"
#include "common/unique_fd.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace kx::test {

using Bytes = std::vector<std::uint8_t>;

// Writes bytes to path with mode 0644.
void WriteFile(const std::filesystem::path& path, const Bytes& bytes);
Bytes ReadFile(const std::filesystem::path& path);
Bytes Pattern(std::size_t size, unsigned seed = 1);

// Starts argv[0] (looked up on PATH) with its output to output (or /dev/null).
pid_t Spawn(const std::vector<std::string>& argv, const std::filesystem::path& output = {});
// Waits for a child; kills it after timeout. The exit code, or -1 when killed.
int WaitForChild(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(120));
int RunCommand(const std::vector<std::string>& argv, const std::filesystem::path& output = {});

bool ProcessAlive(pid_t pid);
std::string ReadText(const std::filesystem::path& path);

// kx-tftpd on 127.0.0.1, serving folder, with its pid file and log in
// state_dir under their runtime-directory names; at the port given, or at
// one it picks itself.
class ServerProcess {
  public:
    ServerProcess(const std::filesystem::path& folder, const std::filesystem::path& state_dir,
                  const std::vector<std::string>& extra = {}, std::uint16_t port = 0);
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    ~ServerProcess();

    bool ready() const { return ready_; }
    std::uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }
    std::filesystem::path pid_file() const { return TftpdPidFileIn(state_dir_); }
    std::filesystem::path log_file() const { return TftpdLogFileIn(state_dir_); }
    std::string Log() const { return ReadText(log_file()); }
    // SIGTERM and wait; the exit code.
    int Stop();
    // Waits for the server to end by itself (or by another's signal).
    int WaitForExit();
    // SIGKILL and reap, in the middle of whatever it was doing.
    void Kill();

  private:
    std::filesystem::path state_dir_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
    bool ready_ = false;
};

class UdpClient {
  public:
    UdpClient();
    UdpClient(const UdpClient&) = delete;
    UdpClient& operator=(const UdpClient&) = delete;

    void SendTo(std::uint16_t port, const Bytes& datagram);
    // The next datagram and the port it came from, or nothing after timeout.
    struct Received {
        Bytes bytes;
        std::uint16_t port = 0;
    };
    std::optional<Received> Receive(std::chrono::milliseconds timeout = std::chrono::seconds(5));

  private:
    UniqueFd fd_;
};

// A UDP port on 127.0.0.1 that was free a moment ago.
std::uint16_t FreeUdpPort();
// A socket bound to 127.0.0.1:port, holding it as long as it lives, as
// another program would; throws when the port is taken.
UniqueFd HoldUdpPort(std::uint16_t port);

}  // namespace kx::test
