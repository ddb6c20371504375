// The system's part of the records' files: one open file (write, read,
// flush, lock, cut back, close) and a folder (inspect, create, make its new
// entries durable). record_files.cpp holds the steps built on them;
// record_files_posix.cpp and record_files_win32.cpp hold these. Every
// failure comes back as the system's own error code.
//
// What the records create is the operator's: files readable by the owner
// and the file's group only, folders open to the same (0640 and 0750 on
// POSIX whatever the umask; a folder with the set-group-ID bit keeps it, so
// the operator chooses the group by the records folder's group). Windows
// leaves the access to the folder's inherited rights.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

namespace kx::records::disk {

// An open file, closed when it goes out of scope.
class File {
  public:
    File() = default;
    File(File&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}
    File& operator=(File&& other) noexcept {
        if (this != &other) {
            Close();
            handle_ = std::exchange(other.handle_, kNone);
        }
        return *this;
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { Close(); }

    // A new file for writing, never one that exists (taken says the name is).
    // owner_only keeps the file from the group too.
    static File CreateNew(const std::filesystem::path& path, bool& taken, std::error_code& failure,
                          bool owner_only = false);
    // The file for appending, created when missing (created says it was).
    static File OpenToAppend(const std::filesystem::path& path, bool& created,
                             std::error_code& failure);
    static File OpenToRead(const std::filesystem::path& path, std::error_code& failure);

    [[nodiscard]] bool Valid() const { return handle_ != kNone; }

    // Writes all of bytes at the file's end.
    std::error_code Write(std::string_view bytes);
    // Up to size bytes into buffer; got is 0 at the end of the file.
    std::error_code Read(char* buffer, std::size_t size, std::size_t& got);
    // Waits until what was written is on the disk.
    std::error_code Flush();
    // Takes the file for this process alone if no other holds it, without
    // waiting (busy says another does); others may still read it (the lock
    // only makes appends take turns).
    std::error_code TryLock(bool& busy);
    // Gives the lock up again (or leaves that to Close where the system does).
    void Unlock();
    std::error_code Size(std::uintmax_t& size);
    // Cuts the file back to size and flushes it; a failure is not reported.
    void CutBack(std::uintmax_t size);
    // Closes the file; the code says a delayed write failed. Closing a closed
    // file does nothing.
    std::error_code Close();

  private:
    static constexpr std::intptr_t kNone = -1;
    explicit File(std::intptr_t handle) : handle_(handle) {}

    // The descriptor or handle.
    std::intptr_t handle_ = kNone;
};

enum class FolderState {
    kPresent,
    kMissing,
    // Something else stands there, or the path cannot be inspected.
    kUnusable,
};

// What stands at folder; failure says why it is unusable.
FolderState InspectFolder(const std::filesystem::path& folder, std::error_code& failure);

// Creates folder (0750, or 02750 under a set-group-ID folder); one made
// meanwhile by another counts as made.
std::error_code CreateFolder(const std::filesystem::path& folder);

// Puts the file from in place of to as one step, replacing what was there;
// a reader sees the old file or the new one, never a mix. The folder still
// needs SyncFolder for the new entry to be durable.
std::error_code MoveOver(const std::filesystem::path& from, const std::filesystem::path& to);

// Makes the entries created in folder durable, where the system needs that.
std::error_code SyncFolder(const std::filesystem::path& folder);

}  // namespace kx::records::disk
