#include "linedb/line_rejects.h"

#include <chrono>
#include <fstream>
#include <system_error>

#include "linedb/line_row.h"
#include "records/record_files.h"
#include "records/record_files_system.h"

namespace kx::linedb {

namespace disk = records::disk;
using records::DiskError;
using records::MakeFolder;
namespace {

// The reason on one line, its tabs and line ends made spaces, so that the
// line's fields stay apart.
std::string OneField(std::string text) {
    for (char& c : text) {
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    }
    return text;
}

}  // namespace

LineRejects::LineRejects(const std::filesystem::path& outbox)
    : file_(std::filesystem::path(outbox).replace_extension(".rejects")) {}

bool LineRejects::Add(const std::vector<Row>& rows, std::string* error) {
    if (rows.empty()) return true;
    if (const DiskError made = MakeFolder(file_.parent_path())) {
        *error = made.Text();
        return false;
    }
    const std::string when = UtcMilliseconds(std::chrono::system_clock::now());
    std::string text;
    for (const Row& row : rows) text += when + '\t' + OneField(row.reason) + '\t' + row.line + '\n';
    bool created = false;
    std::error_code failure;
    disk::File file = disk::File::OpenToAppend(file_, created, failure);
    std::uintmax_t before = 0;
    if (!failure) failure = file.Size(before);
    if (!failure && before > 0) {
        // A line a stop cut short is ended, so that the next stands apart.
        std::ifstream in(file_, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(before - 1));
        if (in.get() != '\n') text.insert(text.begin(), '\n');
    }
    if (!failure) failure = file.Write(text);
    if (!failure) failure = file.Flush();
    if (!failure && created) failure = disk::SyncFolder(file_.parent_path());
    if (!failure) return true;
    if (file.Valid()) file.CutBack(before);
    *error = file_.string() + ": " + failure.message();
    return false;
}

}  // namespace kx::linedb
