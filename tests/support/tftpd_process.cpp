#include "tests/support/tftpd_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "common/fd_io.h"
#include "common/pid_file.h"
#include "common/unique_fd.h"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace kx::test {

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    // Readable by everyone, as the server requires, whatever the caller's umask.
    using std::filesystem::perms;
    std::filesystem::permissions(
        path, perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
}

Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Bytes Pattern(std::size_t size, unsigned seed) {
    Bytes data(size);
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : data) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return data;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::filesystem::path& output) {
    std::vector<char*> words;
    words.reserve(argv.size() + 1);
    std::vector<std::string> copy = argv;
    for (auto& word : copy) words.push_back(word.data());
    words.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string target = output.empty() ? "/dev/null" : output.string();
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, target.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int failed = ::posix_spawnp(&pid, words[0], &actions, nullptr, words.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

int WaitForChild(pid_t pid, std::chrono::milliseconds timeout) {
    if (pid <= 0) return -1;
    int status = 0;
    const bool ended = WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, timeout);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunCommand(const std::vector<std::string>& argv, const std::filesystem::path& output) {
    return WaitForChild(Spawn(argv, output));
}

bool ProcessAlive(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return false;  // our child, now reaped
    // A zombie has ended; its parent (init for a detached server) may be
    // slow to reap it.
    const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(") ");
    if (close == std::string::npos) return false;
    return stat.size() > close + 2 && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

UniqueFd HoldUdpPort(std::uint16_t port) {
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("cannot bind a UDP socket on 127.0.0.1");
    }
    return fd;
}

std::uint16_t FreeUdpPort() {
    const UniqueFd fd = HoldUdpPort(0);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

namespace {

// The descriptor the server announces its port on.
constexpr int kReadyFd = 3;

// Starts argv with the pipe's write end as kReadyFd; the rest as Spawn.
pid_t SpawnWithReadyPipe(const std::vector<std::string>& argv, const std::filesystem::path& output,
                         int ready_write) {
    std::vector<std::string> copy = argv;
    std::vector<char*> words;
    words.reserve(copy.size() + 1);
    for (auto& word : copy) words.push_back(word.data());
    words.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // dup2 leaves the copy open across exec; the pipe itself is close-on-exec.
    posix_spawn_file_actions_adddup2(&actions, ready_write, kReadyFd);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, words[0], &actions, nullptr, words.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

// The port the server wrote on its ready descriptor: 0 when it ended (or
// closed the pipe) without one, or after the hang guard.
std::uint16_t ReadAnnouncedPort(int ready_read) {
    std::string text;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (text.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            give_up - std::chrono::steady_clock::now());
        pollfd wait{ready_read, POLLIN, 0};
        if (left.count() <= 0 || PollRetry(&wait, 1, static_cast<int>(left.count())) <= 0) return 0;
        std::array<char, 16> buffer{};
        const ssize_t got = ReadRetry(ready_read, buffer.data(), buffer.size());
        if (got <= 0) return 0;
        text.append(buffer.data(), static_cast<std::size_t>(got));
    }
    unsigned port = 0;
    const auto [at, failure] = std::from_chars(text.data(), text.data() + text.size(), port);
    return failure == std::errc() && *at == '\n' && port <= 65535 ? static_cast<std::uint16_t>(port)
                                                                  : 0;
}

}  // namespace

ServerProcess::ServerProcess(const std::filesystem::path& folder,
                             const std::filesystem::path& state_dir,
                             const std::vector<std::string>& extra, std::uint16_t port)
    : state_dir_(state_dir) {
    std::vector<std::string> argv = {
        KX_TFTPD_PATH,           "--address",  "127.0.0.1",         "--port",
        std::to_string(port),    "--folder",   folder.string(),     "--pid-file",
        pid_file().string(),     "--log-file", log_file().string(), "--ready-fd",
        std::to_string(kReadyFd)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) return;
    const UniqueFd ready_read(ends[0]);
    UniqueFd ready_write(ends[1]);
    pid_ = SpawnWithReadyPipe(argv, state_dir_ / "kx-tftpd.out", ready_write.Get());
    // Only the server holds the write end now: its exit ends the wait.
    ready_write.Reset();
    if (pid_ > 0) port_ = ReadAnnouncedPort(ready_read.Get());
    ready_ = port_ != 0;
}

ServerProcess::~ServerProcess() {
    Stop();
}

int ServerProcess::Stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    const int code = WaitForChild(pid_, std::chrono::seconds(20));
    pid_ = -1;
    return code;
}

void ServerProcess::Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    WaitForChild(pid_, std::chrono::seconds(20));
    pid_ = -1;
}

int ServerProcess::WaitForExit() {
    const int code = WaitForChild(pid_, std::chrono::seconds(20));
    pid_ = -1;
    return code;
}

UdpClient::UdpClient() : fd_(HoldUdpPort(0)) {}

void UdpClient::SendTo(std::uint16_t port, const Bytes& datagram) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    ::sendto(fd_.Get(), datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&address),
             sizeof address);
}

std::optional<UdpClient::Received> UdpClient::Receive(std::chrono::milliseconds timeout) {
    pollfd wait{fd_.Get(), POLLIN, 0};
    if (PollRetry(&wait, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
    Bytes buffer(65536);
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t size = ::recvfrom(fd_.Get(), buffer.data(), buffer.size(), 0,
                                    reinterpret_cast<sockaddr*>(&from), &length);
    if (size < 0) return std::nullopt;
    buffer.resize(static_cast<std::size_t>(size));
    return Received{std::move(buffer), ntohs(from.sin_port)};
}

}  // namespace kx::test
