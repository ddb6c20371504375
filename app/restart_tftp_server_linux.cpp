#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>
#include <utility>

#include "app/restart_tftp_server.h"
#include "common/pid_file.h"
#include "common/runtime_dir.h"
#include "common/unique_fd.h"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace kx {
namespace {

constexpr const char* kProgramName = "kx-tftpd";
// The server's descriptor for --ready-fd, and the most of a status file read.
constexpr int kReadyFd = 3;
constexpr std::size_t kStatusLimit = 8192;

// The value of a "Key:\tvalue" line of a status text, or nothing.
std::optional<std::string> StatusField(const std::string& status, std::string_view key) {
    std::size_t at = 0;
    while (at < status.size()) {
        std::size_t end = status.find('\n', at);
        if (end == std::string::npos) end = status.size();
        const std::string_view line(status.data() + at, end - at);
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ':') {
            std::string_view value = line.substr(key.size() + 1);
            while (!value.empty() && (value.front() == '\t' || value.front() == ' ')) {
                value.remove_prefix(1);
            }
            return std::string(value);
        }
        at = end + 1;
    }
    return std::nullopt;
}

// True when pid is a kx-tftpd of this user. Its status stays readable when
// the file capability makes it non-dumpable, unlike its /proc/PID/exe.
bool IsOurServer(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string status(kStatusLimit, '\0');
    in.read(status.data(), static_cast<std::streamsize>(status.size()));
    status.resize(static_cast<std::size_t>(in.gcount()));
    return IsTftpServerStatus(status, ::getuid());
}

// Sends SIGTERM through a pidfd, so that the process checked is the one
// signalled even if the id were reused meanwhile.
void StopRunningServer(const std::filesystem::path& pid_file) {
    const auto pid = ReadPidFile(pid_file);
    if (!pid) return;
    // Called through syscall(): glibc 2.36's <sys/pidfd.h> lacks C linkage.
    const UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0)));
    if (!pidfd.Valid()) return;
    if (IsOurServer(static_cast<pid_t>(*pid))) {
        ::syscall(SYS_pidfd_send_signal, pidfd.Get(), SIGTERM, nullptr, 0);
    }
}

bool IsExecutableFile(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// Only absolute folders of PATH count: a relative entry would make the
// result depend on the current directory.
std::optional<std::filesystem::path> FindServer(const TftpRestartOptions& options) {
    if (!options.executable_dir.empty() &&
        IsExecutableFile(options.executable_dir / kProgramName)) {
        return options.executable_dir / kProgramName;
    }
    std::size_t at = 0;
    const std::string& path = options.search_path;
    while (at <= path.size()) {
        auto end = path.find(':', at);
        if (end == std::string::npos) end = path.size();
        const std::filesystem::path folder = path.substr(at, end - at);
        if (folder.is_absolute() && IsExecutableFile(folder / kProgramName)) {
            return folder / kProgramName;
        }
        at = end + 1;
    }
    return std::nullopt;
}

// Runs in the grandchild: only async-signal-safe calls from here on.
// The ready pipe becomes descriptor 3; SIGPIPE is ignored so that a station
// that has closed its end before the server announces itself does not end it.
[[noreturn]] void ExecDetached(const char* program, char* const* argv, int ready_write) {
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
    }
    if (ready_write == kReadyFd) {
        ::fcntl(kReadyFd, F_SETFD, 0);
    } else {
        ::dup2(ready_write, kReadyFd);
    }
    ::close_range(kReadyFd + 1, ~0U, 0);
    ::signal(SIGPIPE, SIG_IGN);
    ::execve(program, argv, environ);
    ::_exit(127);
}

// Gives back the read end of the server's ready pipe, or an invalid one when
// the server could not be started.
UniqueFd StartDetached(const std::filesystem::path& program,
                       const std::vector<std::string>& arguments) {
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) return UniqueFd();
    UniqueFd ready_read(ends[0]);
    const UniqueFd ready_write(ends[1]);
    // Everything the children need is prepared before fork.
    const std::string path = program.string();
    std::vector<std::string> words{kProgramName};
    words.insert(words.end(), arguments.begin(), arguments.end());
    words.insert(words.end(), {"--ready-fd", std::to_string(kReadyFd)});
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child < 0) return UniqueFd();
    if (child == 0) {
        // The child starts a new session and leaves at once; its child, the
        // server, is then adopted by init and never becomes our zombie.
        ::setsid();
        sigset_t none;
        sigemptyset(&none);
        ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
        struct sigaction default_action {};
        default_action.sa_handler = SIG_DFL;
        for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &default_action, nullptr);
        const pid_t server = ::fork();
        if (server == 0) ExecDetached(path.c_str(), argv.data(), ready_write.Get());
        ::_exit(server < 0 ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A server that could not be forked closes the pipe as an ended one does.
    return ready_read;
}

std::filesystem::path RunningExecutableDir() {
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path();
}

}  // namespace

bool IsTftpServerStatus(const std::string& status, unsigned long uid) {
    const auto name = StatusField(status, "Name");
    const auto uids = StatusField(status, "Uid");
    if (!name || *name != kProgramName || !uids) return false;
    // Real, effective, saved and file-system user: the real one owns it.
    const std::string real = uids->substr(0, uids->find_first_of("\t "));
    return !real.empty() && real.find_first_not_of("0123456789") == std::string::npos &&
           real == std::to_string(uid);
}

void TftpServerWatch::Close() noexcept {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

// The server writes its port on the pipe once it serves; the pipe closes
// with nothing on it when it ends first.
TftpServerState TftpServerWatch::Check() {
    if (state_ != TftpServerState::kStarting) return state_;
    pollfd ready{static_cast<int>(handle_), POLLIN, 0};
    if (::poll(&ready, 1, 0) <= 0) return state_;
    std::array<char, 16> text{};
    const ssize_t got = ::read(static_cast<int>(handle_), text.data(), text.size());
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return state_;
    state_ = got > 0 ? TftpServerState::kServing : TftpServerState::kNotServing;
    Close();
    return state_;
}

TftpServerWatch RestartTftpServer(const TftpRestartOptions& options) {
    if (!options.pid_file.empty()) StopRunningServer(options.pid_file);
    auto program = FindServer(options);
    if (!program) return {};
    UniqueFd ready = StartDetached(*program, options.arguments);
    if (!ready.Valid()) return {};
    return {ready.Release(), 0, {}};
}

TftpServerWatch RestartTftpServer(const std::filesystem::path& images_folder,
                                  const std::vector<Fixture>& fixtures) {
    TftpRestartOptions options;
    options.arguments = {"--folder", images_folder.string()};
    const auto fixture_arguments = CompanionFixtureArguments(fixtures);
    options.arguments.insert(options.arguments.end(), fixture_arguments.begin(),
                             fixture_arguments.end());
    if (auto pid_file = TftpdPidFile()) options.pid_file = *pid_file;
    options.executable_dir = RunningExecutableDir();
    // getenv is only read here, never written by this program.
    const char* path = std::getenv("PATH");  // NOLINT(concurrency-mt-unsafe)
    options.search_path = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    return RestartTftpServer(options);
}

bool CompanionServesFixtures() {
    return true;
}

}  // namespace kx
