// The records' files, the steps every system shares: a free numbered name
// for a new file, the repair of a cut line before an append, the bounded
// wait for the day file's lock, the cut back after a failed write, and the
// replacement of a whole file. The calls behind them are the system's part
// (record_files_system.h).
#include "records/record_files.h"

#include <thread>

#include "records/csv.h"
#include "records/record_files_system.h"

namespace kx::records {
namespace {

using disk::File;

// The largest number put into a taken name before giving up.
constexpr int kLastNumber = 1000;
// How often a held lock is tried again within kLockWait.
constexpr std::chrono::milliseconds kLockRetry{50};

class LockCategory : public std::error_category {
  public:
    const char* name() const noexcept override { return "kx-records"; }
    std::string message(int /*code*/) const override {
        return "locked by another program for " + std::to_string(kLockWait.count() / 1000) +
               " s, not written";
    }
};

DiskError At(std::error_code failure, const std::filesystem::path& path) {
    return {failure, PathText(path)};
}

// Removes a new file a failure left half written.
DiskError Discard(File& file, const std::filesystem::path& path, std::error_code failure) {
    file.Close();
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return At(failure, path);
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

// Takes the file's lock, trying again while another holds it, up to
// kLockWait: a reader that keeps the file locked must not stall the records.
std::error_code LockInTime(File& file) {
    const auto give_up = std::chrono::steady_clock::now() + kLockWait;
    for (;;) {
        bool busy = false;
        const std::error_code failure = file.TryLock(busy);
        if (failure || !busy) return failure;
        if (std::chrono::steady_clock::now() >= give_up) return LockHeldError();
        std::this_thread::sleep_for(kLockRetry);
    }
}

}  // namespace

std::error_code LockHeldError() {
    static const LockCategory kCategory;
    return {1, kCategory};
}

std::string PathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

DiskError MakeFolder(const std::filesystem::path& folder) {
    std::error_code failure;
    switch (disk::InspectFolder(folder, failure)) {
        case disk::FolderState::kPresent:
            return {};
        case disk::FolderState::kUnusable:
            return At(failure, folder);
        case disk::FolderState::kMissing:
            break;
    }
    const std::filesystem::path parent = Parent(folder);
    if (folder.has_relative_path() && parent != folder) {
        if (DiskError error = MakeFolder(parent)) return error;
    }
    if ((failure = disk::CreateFolder(folder))) return At(failure, folder);
    if ((failure = disk::SyncFolder(parent))) return At(failure, parent);
    return {};
}

DiskError WriteNewFile(const std::filesystem::path& folder, std::string* name,
                       const std::vector<std::string>& chunks) {
    const std::string wanted = *name;
    std::filesystem::path path = folder / wanted;
    File file;
    std::error_code failure;
    for (int number = 2;; ++number) {
        bool taken = false;
        file = File::CreateNew(path, taken, failure);
        if (file.Valid()) break;
        if (!taken || number > kLastNumber) return At(failure, path);
        *name = Numbered(wanted, number);
        path = folder / *name;
    }
    for (const std::string& chunk : chunks) {
        if ((failure = file.Write(chunk))) return Discard(file, path, failure);
    }
    failure = file.Flush();
    if (!failure) failure = file.Close();
    if (failure) return Discard(file, path, failure);
    if ((failure = disk::SyncFolder(folder))) return At(failure, folder);
    return {};
}

std::error_code ReadWholeFile(const std::filesystem::path& file, std::string* text) {
    std::error_code failure;
    File in = File::OpenToRead(file, failure);
    if (!in.Valid()) return failure;
    text->clear();
    std::string buffer(65536, '\0');
    for (;;) {
        std::size_t got = 0;
        if ((failure = in.Read(buffer.data(), buffer.size(), got))) return failure;
        if (got == 0) return {};
        text->append(buffer, 0, got);
    }
}

DiskError AppendCsvLine(const std::filesystem::path& file, std::string_view header,
                        std::string_view line, std::uintmax_t* known_size) {
    bool created = false;
    std::error_code failure;
    File out = File::OpenToAppend(file, created, failure);
    if (!out.Valid()) return At(failure, file);
    if ((failure = LockInTime(out))) return At(failure, file);
    std::uintmax_t before = 0;
    if ((failure = out.Size(before))) return At(failure, file);

    std::string text;
    if (before == 0) {
        text = header;
    } else if (before != *known_size) {
        std::string old;
        if ((failure = ReadWholeFile(file, &old))) return At(failure, file);
        const CsvTable table = ParseCsv(old);
        if (table.unfinished) text = table.inside_quotes ? "\"\r\n" : "\r\n";
    }
    text += line;
    *known_size = 0;
    failure = out.Write(text);
    if (!failure) failure = out.Flush();
    if (failure) {
        // Leave no half line behind; if even that fails, the next append
        // finds the line unfinished and ends it.
        out.CutBack(before);
        return At(failure, file);
    }
    out.Unlock();
    if ((failure = out.Close())) return At(failure, file);
    if (created || before == 0) {
        if ((failure = disk::SyncFolder(Parent(file)))) return At(failure, Parent(file));
    }
    *known_size = before + text.size();
    return {};
}

DiskError ReplaceFile(const std::filesystem::path& file, std::string_view bytes) {
    std::filesystem::path fresh = file;
    fresh += ".new";
    std::error_code failure;
    std::filesystem::remove(fresh, failure);
    bool taken = false;
    File out = File::CreateNew(fresh, taken, failure, true);
    if (!out.Valid()) return At(failure, fresh);
    failure = out.Write(bytes);
    if (!failure) failure = out.Flush();
    if (!failure) failure = out.Close();
    if (failure) return Discard(out, fresh, failure);
    failure = disk::MoveOver(fresh, file);
    if (failure) return Discard(out, fresh, failure);
    if ((failure = disk::SyncFolder(Parent(file)))) return At(failure, Parent(file));
    return {};
}

}  // namespace kx::records
