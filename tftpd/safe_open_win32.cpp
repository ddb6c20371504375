/*
 * Serves files on Windows with the same guarantees, using path checks in place of kernel-confined
 * opens. OpenServedFile converts the UTF-8 request to UTF-16 and splits it into components. It
 * refuses any component that is hidden, a stream, a wildcard, a device, or ends in a dot or space.
 * It appends the components to the folder's final path and opens the result. It then reads the
 * final path of the opened handle and re-checks that this path is under the folder, passes the
 * same component test, and names a disk file. Handles are wrapped as C runtime descriptors, so
 * callers get int descriptors as on Linux.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cwctype>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/utf8_path.h"
#include "common/win32/descriptor_handle.h"
#include "tftpd/safe_open.h"

namespace kx::tftpd {

using tftp::ErrorCode;

namespace {

// The C runtime's table of descriptors is full: the handle was opened but
// cannot be given a descriptor.
class DescriptorCategory : public std::error_category {
  public:
    const char* name() const noexcept override { return "kx-tftpd-descriptors"; }
    // The only code in this category is 1, used when _open_osfhandle fails.
    std::string message(int /*code*/) const override { return "out of descriptors"; }
};

std::error_code OutOfDescriptors() {
    static const DescriptorCategory kCategory;
    return {1, kCategory};
}

// "CON", "nul.txt", "COM1.img": names Windows takes for devices anywhere.
bool IsDeviceName(std::wstring_view component) {
    // Only the stem before the first dot counts, so "nul.txt" is tested as "NUL". A name with no
    // dot is tested whole.
    const std::wstring_view stem = component.substr(0, component.find(L'.'));
    std::wstring upper(stem);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
    for (const wchar_t* name : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
        if (upper == name) return true;
    }
    // "COM1" and "lpt9" match. "COM10" (five characters) and "COMX" do not.
    return upper.size() == 4 && (upper.starts_with(L"COM") || upper.starts_with(L"LPT")) &&
           std::iswdigit(upper[3]);
}

// A component the server serves from: not hidden (leading dot), no stream
// or drive (":"), no wildcard or control character, no trailing dot or
// space (which Windows would drop), not a device.
bool IsServableComponent(std::wstring_view component) {
    // A leading dot also rules out "." and "..", so no component can climb out of the folder.
    if (component.empty() || component.front() == L'.') return false;
    if (component.back() == L'.' || component.back() == L' ') return false;
    for (const wchar_t c : component) {
        if (c < 0x20 || std::wstring_view(L":*?\"<>|").find(c) != std::wstring_view::npos) {
            return false;
        }
    }
    return !IsDeviceName(component);
}

// The name's components, split at "/" and "\", or nothing when one is not servable.
std::optional<std::vector<std::wstring>> Components(std::wstring_view name) {
    std::vector<std::wstring> parts;
    std::size_t at = 0;
    // The bound is "<=" so that the text after the last separator is read too. Empty parts from
    // doubled, leading or trailing separators are skipped, so "a//b\" gives {"a", "b"}.
    while (at <= name.size()) {
        auto end = name.find_first_of(L"/\\", at);
        if (end == std::wstring_view::npos) end = name.size();
        const std::wstring_view part = name.substr(at, end - at);
        if (!part.empty()) {
            if (!IsServableComponent(part)) return std::nullopt;
            parts.emplace_back(part);
        }
        at = end + 1;
    }
    // A name made only of separators has no parts and is refused.
    if (parts.empty()) return std::nullopt;
    return parts;
}

std::wstring FinalPath(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // When the buffer is too small the call returns the size needed, including the terminator.
        // Otherwise it returns the characters written, without it. So a 300-character path first
        // returns 301 against 260, and then 300 against 301.
        const DWORD length = ::GetFinalPathNameByHandleW(
            handle, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length);
    }
}

std::wstring Upper(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
    return text;
}

std::optional<std::wstring> Wide(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    // The first call only measures. MB_ERR_INVALID_CHARS makes malformed UTF-8 fail, and that
    // failure reaches the client as not found.
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                             static_cast<int>(utf8.size()), nullptr, 0);
    if (length <= 0) return std::nullopt;
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                          text.data(), length);
    return text;
}

}  // namespace

int OpenServedFolder(const std::filesystem::path& folder, SystemError* failure) {
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder. The share modes leave the
    // folder usable and renamable by others.
    HANDLE handle = ::CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    // The error is read at once, before later calls can overwrite it.
    DWORD code = ::GetLastError();
    if (handle != INVALID_HANDLE_VALUE &&
        (!::GetFileInformationByHandle(handle, &info) ||
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)) {
        code = ERROR_DIRECTORY;
        ::CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
    }
    const std::string about = "cannot open folder " + kx::Utf8FromPath(folder);
    if (handle == INVALID_HANDLE_VALUE) {
        if (failure != nullptr) {
            *failure = {{static_cast<int>(code), std::system_category()}, about};
        }
        return -1;
    }
    // On success the descriptor owns the handle, and _close closes both. On failure the handle is
    // still ours and is closed here.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY);
    if (fd < 0) {
        ::CloseHandle(handle);
        if (failure != nullptr) *failure = {OutOfDescriptors(), about};
    }
    return fd;
}

OpenResult OpenServedFile(int root_fd, const std::string& requested) {
    const auto name = Wide(requested);
    if (!name) return ErrorCode::kFileNotFound;
    const auto parts = Components(*name);
    if (!parts) return ErrorCode::kFileNotFound;
    const std::wstring root = FinalPath(DescriptorHandle(root_fd));
    if (root.empty()) return ErrorCode::kAccessViolation;
    std::wstring path = root;
    // Backslashes join the parts whatever separators the client used.
    for (const std::wstring& part : *parts) path += L"\\" + part;

    // Without FILE_SHARE_DELETE, other opens asking for delete access fail while this handle is
    // open.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD failure = ::GetLastError();
        // A missing file or folder means not found. A sharing violation or denied access means
        // access violation.
        return failure == ERROR_FILE_NOT_FOUND || failure == ERROR_PATH_NOT_FOUND
                   ? ErrorCode::kFileNotFound
                   : ErrorCode::kAccessViolation;
    }
    // Where the file really is, whatever links or junctions led there: inside
    // the folder, through no hidden folder, and a plain file.
    const std::wstring real = FinalPath(file);
    // Both sides are uppercased, so case does not matter. The trailing backslash keeps
    // "C:\SRV\TFTP2\X" from counting as inside "C:\SRV\TFTP".
    const std::wstring prefix = Upper(root) + L"\\";
    BY_HANDLE_FILE_INFORMATION info{};
    const bool inside = real.size() > prefix.size() && Upper(real).starts_with(prefix) &&
                        Components(std::wstring_view(real).substr(prefix.size())).has_value();
    // FILE_TYPE_DISK rules out pipes and character devices, and the attribute test rules out
    // folders.
    if (!inside || ::GetFileType(file) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ::CloseHandle(file);
        return ErrorCode::kFileNotFound;
    }
    // _O_BINARY stops the C runtime from translating line ends on read.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(file);
        return ErrorCode::kAccessViolation;
    }
    return fd;
}

OpenResult OpenInServedFolder(const std::filesystem::path& folder, const std::string& name) {
    const int root = OpenServedFolder(folder);
    if (root < 0) return ErrorCode::kFileNotFound;
    // The file's handle is independent of the folder's, so the folder descriptor can be closed
    // right after.
    OpenResult opened = OpenServedFile(root, name);
    ::_close(root);
    return opened;
}

}  // namespace kx::tftpd
