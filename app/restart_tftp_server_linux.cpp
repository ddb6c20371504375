#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>

#include "pid_file.h"
#include "restart_tftp_server.h"
#include "runtime_dir.h"
#include "unique_fd.h"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace kx {
namespace {

constexpr const char* kProgramName = "kx-tftpd";

// True when pid is a kx-tftpd of this user. A binary rebuilt while it ran
// shows as "kx-tftpd (deleted)".
bool IsOurServer(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    struct stat info {};
    if (::stat(proc.c_str(), &info) != 0 || info.st_uid != ::getuid()) return false;
    std::array<char, 4096> target{};
    const ssize_t length = ::readlink((proc + "/exe").c_str(), target.data(), target.size() - 1);
    if (length <= 0) return false;
    std::string exe(target.data(), static_cast<std::size_t>(length));
    const std::string deleted = " (deleted)";
    if (exe.ends_with(deleted)) exe.resize(exe.size() - deleted.size());
    return std::filesystem::path(exe).filename() == kProgramName;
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
[[noreturn]] void ExecDetached(const char* program, char* const* argv) {
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
    }
    ::close_range(3, ~0U, 0);
    ::execve(program, argv, environ);
    ::_exit(127);
}

void StartDetached(const std::filesystem::path& program,
                   const std::vector<std::string>& arguments) {
    // Everything the children need is prepared before fork.
    const std::string path = program.string();
    std::vector<std::string> words{kProgramName};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child < 0) return;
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
        if (server == 0) ExecDetached(path.c_str(), argv.data());
        ::_exit(server < 0 ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

std::filesystem::path RunningExecutableDir() {
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path();
}

}  // namespace

void RestartTftpServer(const TftpRestartOptions& options) {
    if (!options.pid_file.empty()) StopRunningServer(options.pid_file);
    if (auto program = FindServer(options)) StartDetached(*program, options.arguments);
}

void RestartTftpServer(const std::filesystem::path& images_folder) {
    TftpRestartOptions options;
    options.arguments = {"--folder", images_folder.string()};
    if (auto pid_file = TftpdPidFile()) options.pid_file = *pid_file;
    options.executable_dir = RunningExecutableDir();
    // getenv is only read here, never written by this program.
    const char* path = std::getenv("PATH");  // NOLINT(concurrency-mt-unsafe)
    options.search_path = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    RestartTftpServer(options);
}

}  // namespace kx
