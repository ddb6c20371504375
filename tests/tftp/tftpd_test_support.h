// Helpers for tests that run the real kx-tftpd on loopback: a private
// folder, child processes with a hang guard, the server itself, and a bare
// UDP client that sends and receives TFTP packets one by one.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kx::test {

using Bytes = std::vector<std::uint8_t>;

class TempDir {
  public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Writes bytes to path with mode 0644.
void WriteFile(const std::filesystem::path& path, const Bytes& bytes);
Bytes ReadFile(const std::filesystem::path& path);
Bytes Pattern(std::size_t size, unsigned seed = 1);

// Starts argv[0] (looked up on PATH) with its output to output (or /dev/null).
pid_t Spawn(const std::vector<std::string>& argv, const std::filesystem::path& output = {});
// Waits for a child; kills it after timeout. The exit code, or -1 when killed.
int WaitFor(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(120));
int RunCommand(const std::vector<std::string>& argv, const std::filesystem::path& output = {});

// Polls until condition holds or timeout passes.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        ::usleep(10000);
    }
    return true;
}

bool ProcessAlive(pid_t pid);
std::optional<pid_t> ReadPidFile(const std::filesystem::path& path);
std::string ReadText(const std::filesystem::path& path);

// kx-tftpd on 127.0.0.1 at a free port, serving folder, with its pid file
// and log in state_dir.
class ServerProcess {
  public:
    ServerProcess(const std::filesystem::path& folder, const std::filesystem::path& state_dir,
                  const std::vector<std::string>& extra = {});
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    ~ServerProcess();

    bool ready() const { return ready_; }
    std::uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }
    std::filesystem::path pid_file() const { return state_dir_ / "tftpd.pid"; }
    std::filesystem::path log_file() const { return state_dir_ / "kx-tftpd.log"; }
    std::string Log() const { return ReadText(log_file()); }
    // SIGTERM and wait; the exit code.
    int Stop();
    // Waits for the server to end by itself (or by another's signal).
    int WaitForExit();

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
    ~UdpClient();

    void SendTo(std::uint16_t port, const Bytes& datagram);
    // The next datagram and the port it came from, or nothing after timeout.
    struct Received {
        Bytes bytes;
        std::uint16_t port = 0;
    };
    std::optional<Received> Receive(std::chrono::milliseconds timeout = std::chrono::seconds(5));

  private:
    int fd_ = -1;
};

// A UDP port on 127.0.0.1 that was free a moment ago.
std::uint16_t FreeUdpPort();

}  // namespace kx::test
