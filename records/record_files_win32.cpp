// The disk side of the records on Windows: the same contract as the POSIX
// file, with FlushFileBuffers after every write and LockFileEx for the day's
// file. Folders need no flush of their own: NTFS journals the creation of a
// file or folder.
#include <windows.h>

#include <system_error>

#include "csv.h"
#include "record_files.h"

namespace kx::records {
namespace {

std::string Failure(const std::filesystem::path& path, DWORD code) {
    return path.string() + ": " +
           std::error_code(static_cast<int>(code), std::system_category()).message();
}

bool Fail(const std::filesystem::path& path, std::string* error, DWORD code = ::GetLastError()) {
    if (error != nullptr) *error = Failure(path, code);
    return false;
}

// Closes on every path out.
class File {
  public:
    explicit File(HANDLE handle) : handle_(handle) {}
    ~File() { Close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    [[nodiscard]] HANDLE get() const { return handle_; }
    [[nodiscard]] bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    bool Close() {
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return handle == INVALID_HANDLE_VALUE || ::CloseHandle(handle) != 0;
    }

  private:
    HANDLE handle_;
};

HANDLE OpenFile(const std::filesystem::path& path, DWORD access, DWORD disposition) {
    return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool WriteAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        if (!::WriteFile(file, bytes.data(), size, &written, nullptr)) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

std::filesystem::path Parent(const std::filesystem::path& path) {
    const std::filesystem::path parent = path.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

std::string Numbered(const std::string& name, int number) {
    const std::size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
    return stem + "-" + std::to_string(number) + extension;
}

}  // namespace

bool MakeFolder(const std::filesystem::path& folder, std::string* error) {
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
        return Fail(folder, error, ERROR_DIRECTORY);
    }
    const std::filesystem::path parent = Parent(folder);
    if (folder.has_relative_path() && parent != folder && !MakeFolder(parent, error)) return false;
    if (!::CreateDirectoryW(folder.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
        return Fail(folder, error);
    }
    return true;
}

bool WriteNewFile(const std::filesystem::path& folder, std::string* name,
                  const std::vector<std::string>& chunks, std::string* error) {
    const std::string wanted = *name;
    std::filesystem::path path = folder / wanted;
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (int number = 2;; ++number) {
        handle = OpenFile(path, GENERIC_WRITE, CREATE_NEW);
        if (handle != INVALID_HANDLE_VALUE) break;
        const DWORD code = ::GetLastError();
        if (code != ERROR_FILE_EXISTS || number > 1000) return Fail(path, error, code);
        *name = Numbered(wanted, number);
        path = folder / *name;
    }
    File file(handle);
    for (const std::string& chunk : chunks) {
        if (!WriteAll(file.get(), chunk)) {
            const DWORD code = ::GetLastError();
            file.Close();
            ::DeleteFileW(path.c_str());
            return Fail(path, error, code);
        }
    }
    if (!::FlushFileBuffers(file.get()) || !file.Close()) {
        const DWORD code = ::GetLastError();
        file.Close();
        ::DeleteFileW(path.c_str());
        return Fail(path, error, code);
    }
    return true;
}

bool ReadWholeFile(const std::filesystem::path& file, std::string* text) {
    File in(OpenFile(file, GENERIC_READ, OPEN_EXISTING));
    if (!in.valid()) return false;
    text->clear();
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(in.get(), buffer, sizeof buffer, &got, nullptr)) return false;
        if (got == 0) return true;
        text->append(buffer, got);
    }
}

bool AppendCsvLine(const std::filesystem::path& file, std::string_view header,
                   std::string_view line, std::uintmax_t* knownSize, std::string* error) {
    File out(OpenFile(file, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS));
    if (!out.valid()) return Fail(file, error);
    // The whole file, for as long as this append takes: stations sharing a
    // folder take turns.
    OVERLAPPED whole{};
    if (!::LockFileEx(out.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
        return Fail(file, error);
    }
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(out.get(), &size)) return Fail(file, error);
    const auto before = static_cast<std::uintmax_t>(size.QuadPart);

    std::string text;
    if (before == 0) {
        text = header;
    } else if (before != *knownSize) {
        std::string old;
        if (!ReadWholeFile(file, &old)) return Fail(file, error);
        const CsvTable table = ParseCsv(old);
        if (table.unfinished) text = table.insideQuotes ? "\"\r\n" : "\r\n";
    }
    text += line;
    *knownSize = 0;
    LARGE_INTEGER end{};
    end.QuadPart = size.QuadPart;
    if (!::SetFilePointerEx(out.get(), end, nullptr, FILE_BEGIN) || !WriteAll(out.get(), text) ||
        !::FlushFileBuffers(out.get())) {
        const DWORD code = ::GetLastError();
        // Leave no half line behind; if even that fails, the next append
        // finds the line unfinished and ends it.
        if (::SetFilePointerEx(out.get(), end, nullptr, FILE_BEGIN) && ::SetEndOfFile(out.get())) {
            ::FlushFileBuffers(out.get());
        }
        return Fail(file, error, code);
    }
    ::UnlockFileEx(out.get(), 0, MAXDWORD, MAXDWORD, &whole);
    if (!out.Close()) return Fail(file, error);
    *knownSize = before + text.size();
    return true;
}

}  // namespace kx::records
