// The records' file calls on Windows: FlushFileBuffers after every write and
// LockFileEx for the day's file, never waiting for it. Folders need no flush
// of their own: NTFS journals the creation of a file or folder. New files
// and folders take the rights their folder passes on (under
// %LOCALAPPDATA% the operator's alone); no rights of their own are set.
#include <windows.h>

#include <algorithm>

#include "common/win32/descriptor_handle.h"
#include "records/record_files_system.h"

namespace kx::records::disk {
namespace {

std::error_code LastFailure() {
    return {static_cast<int>(::GetLastError()), std::system_category()};
}

std::error_code Checked(bool done) {
    return done ? std::error_code() : LastFailure();
}

HANDLE OpenFile(const std::filesystem::path& path, DWORD access, DWORD disposition) {
    return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

File File::CreateNew(const std::filesystem::path& path, bool& taken, std::error_code& failure,
                     bool /*owner_only*/) {
    const HANDLE handle = OpenFile(path, GENERIC_WRITE, CREATE_NEW);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        failure = {static_cast<int>(code), std::system_category()};
        taken = code == ERROR_FILE_EXISTS;
    }
    return File(HandleValue(handle));
}

File File::OpenToAppend(const std::filesystem::path& path, bool& created,
                        std::error_code& failure) {
    const HANDLE handle = OpenFile(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    if (handle == INVALID_HANDLE_VALUE) failure = LastFailure();
    created = handle != INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_ALREADY_EXISTS;
    return File(HandleValue(handle));
}

File File::OpenToRead(const std::filesystem::path& path, std::error_code& failure) {
    const HANDLE handle = OpenFile(path, GENERIC_READ, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) failure = LastFailure();
    return File(HandleValue(handle));
}

std::error_code File::Write(std::string_view bytes) {
    const HANDLE file = HandleFromValue(handle_);
    LARGE_INTEGER none{};
    if (!::SetFilePointerEx(file, none, nullptr, FILE_END)) return LastFailure();
    while (!bytes.empty()) {
        DWORD written = 0;
        const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        if (!::WriteFile(file, bytes.data(), size, &written, nullptr)) return LastFailure();
        bytes.remove_prefix(written);
    }
    return {};
}

std::error_code File::Read(char* buffer, std::size_t size, std::size_t& got) {
    DWORD count = 0;
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!::ReadFile(HandleFromValue(handle_), buffer, wanted, &count, nullptr))
        return LastFailure();
    got = count;
    return {};
}

std::error_code File::Flush() {
    return Checked(::FlushFileBuffers(HandleFromValue(handle_)) != 0);
}

// Windows keeps every other handle, even this process's own, out of a
// locked range, so locking the data would stop the read of the file before
// an append. The stations take turns on one byte far past any day's data
// instead, which Windows allows beyond the end of a file.
OVERLAPPED TurnByte() {
    OVERLAPPED at{};
    at.OffsetHigh = 0x40000000;  // 2^62
    return at;
}

std::error_code File::TryLock(bool& busy) {
    OVERLAPPED at = TurnByte();
    busy = false;
    if (::LockFileEx(HandleFromValue(handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY,
                     0, 1, 0, &at) != 0) {
        return {};
    }
    const DWORD code = ::GetLastError();
    busy = code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING;
    return busy ? std::error_code()
                : std::error_code(static_cast<int>(code), std::system_category());
}

void File::Unlock() {
    OVERLAPPED at = TurnByte();
    ::UnlockFileEx(HandleFromValue(handle_), 0, 1, 0, &at);
}

std::error_code File::Size(std::uintmax_t& size) {
    LARGE_INTEGER value{};
    if (!::GetFileSizeEx(HandleFromValue(handle_), &value)) return LastFailure();
    size = static_cast<std::uintmax_t>(value.QuadPart);
    return {};
}

void File::CutBack(std::uintmax_t size) {
    const HANDLE file = HandleFromValue(handle_);
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    if (::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(file)) {
        ::FlushFileBuffers(file);
    }
}

std::error_code File::Close() {
    const HANDLE file = HandleFromValue(std::exchange(handle_, kNone));
    return Checked(file == INVALID_HANDLE_VALUE || ::CloseHandle(file) != 0);
}

FolderState InspectFolder(const std::filesystem::path& folder, std::error_code& failure) {
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return FolderState::kMissing;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FolderState::kPresent;
    failure = {ERROR_DIRECTORY, std::system_category()};
    return FolderState::kUnusable;
}

std::error_code CreateFolder(const std::filesystem::path& folder) {
    return Checked(::CreateDirectoryW(folder.c_str(), nullptr) ||
                   ::GetLastError() == ERROR_ALREADY_EXISTS);
}

// Wide paths throughout; MOVEFILE_WRITE_THROUGH returns once the move is on
// the disk.
std::error_code MoveOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    return Checked(::MoveFileExW(from.c_str(), to.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0);
}

// NTFS journals the new entries itself.
std::error_code SyncFolder(const std::filesystem::path& /*folder*/) {
    return {};
}

}  // namespace kx::records::disk
