// The companion's restart on Windows: the running server is found by the
// title of its hidden window and closed with WM_CLOSE, sent synchronously;
// a fresh one is started through the shell with its window hidden. The
// program is kx-tftpd.exe next to the station's own executable, else the bare
// name, which the shell looks up as usual. Paths and the command line stay
// UTF-16 throughout, so that a folder outside the ANSI code page (a user
// name in Chinese) reaches the server as it is. The watch holds the started
// process: it serves once the pid file names it, and failed when it ends
// first.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>
#include <utility>

#include "app/restart_tftp_server.h"
#include "common/pid_file.h"
#include "common/runtime_dir.h"

namespace kx {
namespace {

constexpr const char* kServerTitle = "Tftpd32 by Dorvesk";
constexpr const wchar_t* kProgramName = L"kx-tftpd.exe";
// A server that does not answer its window within this time is left alone;
// the new one waits for the port itself.
constexpr UINT kCloseAnswerMs = 10000;

std::filesystem::path RunningExecutableDir() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path).parent_path();
        }
        path.resize(path.size() * 2);
    }
}

// One command-line word as the C runtime splits words: quoted, with the
// backslashes before the closing quote doubled.
std::wstring Quoted(const std::wstring& word) {
    std::wstring text = L"\"" + word;
    std::size_t backslashes = 0;
    for (auto at = word.rbegin(); at != word.rend() && *at == L'\\'; ++at) ++backslashes;
    text.append(backslashes, L'\\');
    return text + L"\"";
}

HANDLE ProcessHandle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);  // NOLINT(performance-no-int-to-ptr)
}

}  // namespace

void TftpServerWatch::Close() noexcept {
    if (handle_ != -1) ::CloseHandle(ProcessHandle(handle_));
    handle_ = -1;
}

// The server records itself in the pid file once it holds the port; a
// process that ended before that did not serve. Without a pid file only the
// end can be seen.
TftpServerState TftpServerWatch::Check() {
    if (state_ != TftpServerState::kStarting) return state_;
    const bool ended = ::WaitForSingleObject(ProcessHandle(handle_), 0) == WAIT_OBJECT_0;
    if (!pid_file_.empty() && ReadPidFile(pid_file_) == pid_) {
        state_ = TftpServerState::kServing;
    } else if (ended) {
        state_ = TftpServerState::kNotServing;
    } else {
        return state_;
    }
    Close();
    return state_;
}

TftpServerWatch RestartTftpServer(const std::filesystem::path& images_folder,
                                  const std::vector<Fixture>& fixtures) {
    if (HWND server = ::FindWindowA(nullptr, kServerTitle); server != nullptr) {
        DWORD_PTR ignored = 0;
        ::SendMessageTimeoutA(server, WM_CLOSE, 0, 0, SMTO_NORMAL | SMTO_ABORTIFHUNG,
                              kCloseAnswerMs, &ignored);
    }
    std::wstring program = kProgramName;
    const std::filesystem::path beside = RunningExecutableDir() / kProgramName;
    std::error_code error;
    if (std::filesystem::is_regular_file(beside, error)) program = beside.wstring();
    std::wstring parameters = L"--folder " + Quoted(images_folder.wstring());
    // Passed on for the server to refuse in its log: it cannot serve them here.
    for (const std::string& word : CompanionFixtureArguments(fixtures)) {
        parameters += L" " + Quoted(std::wstring(word.begin(), word.end()));  // ASCII only
    }

    SHELLEXECUTEINFOW start{};
    start.cbSize = sizeof start;
    start.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    start.lpVerb = L"open";
    start.lpFile = program.c_str();
    start.lpParameters = parameters.c_str();
    start.nShow = SW_HIDE;
    if (!::ShellExecuteExW(&start) || start.hProcess == nullptr) return {};
    const auto pid_file = TftpdPidFile();
    return {reinterpret_cast<std::intptr_t>(start.hProcess),
            static_cast<long>(::GetProcessId(start.hProcess)),
            pid_file ? *pid_file : std::filesystem::path()};
}

bool CompanionServesFixtures() {
    return false;
}

}  // namespace kx
