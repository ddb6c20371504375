// A lock on a file held across processes: the outbox's appends, sent marks
// and cuts take turns with those of every other station process using the
// same outbox (flock on POSIX, LockFileEx on Windows, in
// line_outbox_lock_posix.cpp and line_outbox_lock_win32.cpp). The lock file
// is made when missing and left in place; the lock goes with the object, or
// with the process if it dies holding it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <system_error>

namespace kx::linedb {

class OutboxLock {
  public:
    // Waits until the lock on file is this object's; failure() says why not.
    explicit OutboxLock(const std::filesystem::path& file);
    ~OutboxLock();
    OutboxLock(const OutboxLock&) = delete;
    OutboxLock& operator=(const OutboxLock&) = delete;

    const std::error_code& failure() const { return failure_; }

  private:
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t handle_ = kNone;  // the descriptor or handle
    std::error_code failure_;
};

}  // namespace kx::linedb
