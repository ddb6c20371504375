#include "record_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "csv.h"
#include "fd_io.h"
#include "unique_fd.h"

namespace kx::records {
namespace {

std::string Failure(const std::filesystem::path& path, int code) {
    return path.string() + ": " + std::error_code(code, std::system_category()).message();
}

bool Fail(const std::filesystem::path& path, std::string* error) {
    if (error != nullptr) *error = Failure(path, errno);
    return false;
}

// close() reports a delayed write error (NFS), so it is checked.
bool CloseChecked(UniqueFd& fd) {
    return ::close(fd.Release()) == 0;
}

bool WriteAll(int fd, std::string_view bytes) {
    return kx::WriteAll(fd, bytes.data(), bytes.size());
}

bool SyncFolder(const std::filesystem::path& folder, std::string* error) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.Valid() || ::fsync(fd.Get()) != 0) return Fail(folder, error);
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
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return true;
        if (error != nullptr) *error = Failure(folder, ENOTDIR);
        return false;
    }
    if (errno != ENOENT) return Fail(folder, error);
    const std::filesystem::path parent = Parent(folder);
    if (folder.has_relative_path() && parent != folder && !MakeFolder(parent, error)) return false;
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return Fail(folder, error);
    return SyncFolder(parent, error);
}

bool WriteNewFile(const std::filesystem::path& folder, std::string* name,
                  const std::vector<std::string>& chunks, std::string* error) {
    const std::string wanted = *name;
    std::filesystem::path path = folder / wanted;
    int fd = -1;
    for (int number = 2; fd < 0; ++number) {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) break;
        if (errno != EEXIST || number > 1000) return Fail(path, error);
        *name = Numbered(wanted, number);
        path = folder / *name;
    }
    UniqueFd file(fd);
    for (const std::string& chunk : chunks) {
        if (!WriteAll(file.Get(), chunk)) {
            const int code = errno;
            ::unlink(path.c_str());
            if (error != nullptr) *error = Failure(path, code);
            return false;
        }
    }
    if (::fsync(file.Get()) != 0 || !CloseChecked(file)) {
        const int code = errno;
        ::unlink(path.c_str());
        if (error != nullptr) *error = Failure(path, code);
        return false;
    }
    return SyncFolder(folder, error);
}

bool ReadWholeFile(const std::filesystem::path& file, std::string* text) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) return false;
    text->clear();
    char buffer[65536];
    for (;;) {
        const ssize_t got = ReadRetry(fd.Get(), buffer, sizeof buffer);
        if (got < 0) return false;
        if (got == 0) return true;
        text->append(buffer, static_cast<std::size_t>(got));
    }
}

bool AppendCsvLine(const std::filesystem::path& file, std::string_view header,
                   std::string_view line, std::uintmax_t* knownSize, std::string* error) {
    bool created = false;
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        created = true;
    } else if (errno == EEXIST) {
        fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    }
    if (fd < 0) return Fail(file, error);
    UniqueFd out(fd);
    while (::flock(out.Get(), LOCK_EX) != 0) {
        if (errno != EINTR) return Fail(file, error);
    }
    struct stat info {};
    if (::fstat(out.Get(), &info) != 0) return Fail(file, error);
    const auto before = static_cast<std::uintmax_t>(info.st_size);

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
    if (!WriteAll(out.Get(), text) || ::fsync(out.Get()) != 0) {
        const int code = errno;
        // Leave no half line behind; if even that fails, the next append
        // finds the line unfinished and ends it.
        if (::ftruncate(out.Get(), static_cast<off_t>(before)) == 0) ::fsync(out.Get());
        if (error != nullptr) *error = Failure(file, code);
        return false;
    }
    if (!CloseChecked(out)) return Fail(file, error);
    if ((created || before == 0) && !SyncFolder(Parent(file), error)) return false;
    *knownSize = before + text.size();
    return true;
}

}  // namespace kx::records
