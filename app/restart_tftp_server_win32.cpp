// The companion's restart on Windows: the running server is found by the
// title of its hidden window and closed with WM_CLOSE, sent synchronously;
// a fresh one is started through the shell with its window hidden. The
// program is kx-tftpd.exe next to the station's own executable, else the bare
// name, which the shell looks up as usual.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>

#include "restart_tftp_server.h"

namespace kx {
namespace {

constexpr const char* kServerTitle = "Tftpd32 by Dorvesk";
constexpr const char* kProgramName = "kx-tftpd.exe";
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
std::string Quoted(const std::string& word) {
    std::string text = "\"" + word;
    std::size_t backslashes = 0;
    for (auto at = word.rbegin(); at != word.rend() && *at == '\\'; ++at) ++backslashes;
    text.append(backslashes, '\\');
    return text + "\"";
}

}  // namespace

void RestartTftpServer(const std::filesystem::path& images_folder) {
    if (HWND server = ::FindWindowA(nullptr, kServerTitle); server != nullptr) {
        DWORD_PTR ignored = 0;
        ::SendMessageTimeoutA(server, WM_CLOSE, 0, 0, SMTO_NORMAL | SMTO_ABORTIFHUNG,
                              kCloseAnswerMs, &ignored);
    }
    std::string program = kProgramName;
    const std::filesystem::path beside = RunningExecutableDir() / kProgramName;
    std::error_code error;
    if (std::filesystem::is_regular_file(beside, error)) program = beside.string();
    const std::string parameters = "--folder " + Quoted(images_folder.string());
    ::ShellExecuteA(nullptr, "open", program.c_str(), parameters.c_str(), nullptr, SW_HIDE);
}

}  // namespace kx
