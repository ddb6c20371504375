// The records' files, the steps every system shares: a free numbered name
// for a new file, the repair of a cut line before an append, the cut back
// after a failed write, and one text for every failure. The calls behind
// them are the system's part (record_files_system.h).
#include "record_files.h"

#include "csv.h"
#include "record_files_system.h"
#include "utf8_path.h"

namespace kx::records {
namespace {

using disk::File;

// The largest number put into a taken name before giving up.
constexpr int kLastNumber = 1000;

bool Fail(const std::filesystem::path& path, std::error_code failure, std::string* error) {
    if (error != nullptr) *error = Utf8FromPath(path) + ": " + failure.message();
    return false;
}

// Removes a new file a failure left half written.
bool Discard(File& file, const std::filesystem::path& path, std::error_code failure,
             std::string* error) {
    file.Close();
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return Fail(path, failure, error);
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

std::error_code ReadAll(const std::filesystem::path& path, std::string* text) {
    std::error_code failure;
    File in = File::OpenToRead(path, failure);
    if (!in.Valid()) return failure;
    text->clear();
    std::string buffer(65536, '\0');
    for (;;) {
        std::size_t got = 0;
        failure = in.Read(buffer.data(), buffer.size(), got);
        if (failure) return failure;
        if (got == 0) return {};
        text->append(buffer, 0, got);
    }
}

}  // namespace

bool MakeFolder(const std::filesystem::path& folder, std::string* error) {
    std::error_code failure;
    switch (disk::InspectFolder(folder, failure)) {
        case disk::FolderState::Present:
            return true;
        case disk::FolderState::Unusable:
            return Fail(folder, failure, error);
        case disk::FolderState::Missing:
            break;
    }
    const std::filesystem::path parent = Parent(folder);
    if (folder.has_relative_path() && parent != folder && !MakeFolder(parent, error)) return false;
    failure = disk::CreateFolder(folder);
    if (failure) return Fail(folder, failure, error);
    failure = disk::SyncFolder(parent);
    if (failure) return Fail(parent, failure, error);
    return true;
}

bool WriteNewFile(const std::filesystem::path& folder, std::string* name,
                  const std::vector<std::string>& chunks, std::string* error) {
    const std::string wanted = *name;
    std::filesystem::path path = folder / wanted;
    File file;
    std::error_code failure;
    for (int number = 2;; ++number) {
        bool taken = false;
        file = File::CreateNew(path, taken, failure);
        if (file.Valid()) break;
        if (!taken || number > kLastNumber) return Fail(path, failure, error);
        *name = Numbered(wanted, number);
        path = folder / *name;
    }
    for (const std::string& chunk : chunks) {
        failure = file.Write(chunk);
        if (failure) return Discard(file, path, failure, error);
    }
    failure = file.Flush();
    if (!failure) failure = file.Close();
    if (failure) return Discard(file, path, failure, error);
    failure = disk::SyncFolder(folder);
    if (failure) return Fail(folder, failure, error);
    return true;
}

bool ReadWholeFile(const std::filesystem::path& file, std::string* text) {
    return !ReadAll(file, text);
}

bool AppendCsvLine(const std::filesystem::path& file, std::string_view header,
                   std::string_view line, std::uintmax_t* knownSize, std::string* error) {
    bool created = false;
    std::error_code failure;
    File out = File::OpenToAppend(file, created, failure);
    if (!out.Valid()) return Fail(file, failure, error);
    failure = out.Lock();
    if (failure) return Fail(file, failure, error);
    std::uintmax_t before = 0;
    failure = out.Size(before);
    if (failure) return Fail(file, failure, error);

    std::string text;
    if (before == 0) {
        text = header;
    } else if (before != *knownSize) {
        std::string old;
        failure = ReadAll(file, &old);
        if (failure) return Fail(file, failure, error);
        const CsvTable table = ParseCsv(old);
        if (table.unfinished) text = table.insideQuotes ? "\"\r\n" : "\r\n";
    }
    text += line;
    *knownSize = 0;
    failure = out.Write(text);
    if (!failure) failure = out.Flush();
    if (failure) {
        // Leave no half line behind; if even that fails, the next append
        // finds the line unfinished and ends it.
        out.CutBack(before);
        return Fail(file, failure, error);
    }
    out.Unlock();
    failure = out.Close();
    if (failure) return Fail(file, failure, error);
    if (created || before == 0) {
        failure = disk::SyncFolder(Parent(file));
        if (failure) return Fail(Parent(file), failure, error);
    }
    *knownSize = before + text.size();
    return true;
}

}  // namespace kx::records
