// The outbox's lock on Windows: LockFileEx on the whole of a file of its own,
// opened so that other processes may open it too.
#include <windows.h>

#include "linedb/line_outbox_lock.h"

namespace kx::linedb {

OutboxLock::OutboxLock(const std::filesystem::path& file) {
    HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        failure_ = std::error_code(static_cast<int>(::GetLastError()), std::system_category());
        return;
    }
    OVERLAPPED whole{};
    if (!::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
        failure_ = std::error_code(static_cast<int>(::GetLastError()), std::system_category());
        ::CloseHandle(handle);
        return;
    }
    handle_ = reinterpret_cast<std::intptr_t>(handle);
}

OutboxLock::~OutboxLock() {
    if (handle_ == kNone) return;
    // The handle went in as a number; it comes back as the pointer it was.
    const auto handle = reinterpret_cast<HANDLE>(handle_);  // NOLINT(performance-no-int-to-ptr)
    OVERLAPPED whole{};
    ::UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &whole);
    ::CloseHandle(handle);
}

}  // namespace kx::linedb
