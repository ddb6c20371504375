#include "line_outbox.h"

#include <fstream>
#include <system_error>

#include "record_files.h"
#include "record_files_system.h"
#include "record_names.h"

namespace kx::records {
namespace {

std::string Failure(const std::filesystem::path& path, const std::error_code& failure) {
    return path.string() + ": " + failure.message();
}

}  // namespace

LineOutbox::LineOutbox(std::filesystem::path folder, std::string_view bench)
    : folder_(std::move(folder)),
      name_("line-outbox-" + SafeFileNamePart(bench)),
      file_(folder_ / (name_ + ".txt")),
      mark_file_(folder_ / (name_ + ".sent")) {}

std::uintmax_t LineOutbox::Size() const {
    std::error_code failure;
    const std::uintmax_t size = std::filesystem::file_size(file_, failure);
    return failure ? 0 : size;
}

void LineOutbox::LoadMark() {
    if (loaded_) return;
    loaded_ = true;
    std::string text;
    mark_ = 0;
    if (!ReadWholeFile(mark_file_, &text)) {
        try {
            mark_ = std::stoull(text);
        } catch (const std::exception&) {
            mark_ = 0;  // an unreadable mark sends everything again
        }
    }
    if (mark_ > Size()) mark_ = 0;
}

bool LineOutbox::SaveMark(std::uintmax_t mark, std::string* error) {
    const std::filesystem::path fresh = folder_ / (name_ + ".sent.new");
    std::error_code failure;
    std::filesystem::remove(fresh, failure);
    bool taken = false;
    disk::File file = disk::File::CreateNew(fresh, taken, failure);
    if (file.Valid()) failure = file.Write(std::to_string(mark) + "\n");
    if (!failure && file.Valid()) failure = file.Flush();
    if (!failure && file.Valid()) failure = file.Close();
    if (!failure) failure = disk::MoveOver(fresh, mark_file_);
    if (!failure) failure = disk::SyncFolder(folder_);
    if (failure) {
        *error = Failure(mark_file_, failure);
        return false;
    }
    mark_ = mark;
    return true;
}

bool LineOutbox::Append(const LineRow& row, std::string* error) {
    const std::lock_guard lock(mutex_);
    LoadMark();
    if (const DiskError made = MakeFolder(folder_)) {
        *error = made.Text();
        return false;
    }
    bool created = false;
    std::error_code failure;
    disk::File file = disk::File::OpenToAppend(file_, created, failure);
    std::uintmax_t before = 0;
    if (!failure) failure = file.Size(before);
    std::string line = EncodeLineRow(row);
    if (!failure && before > 0) {
        // A line a crash cut short is ended, so this row stands on its own.
        std::ifstream in(file_, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(before - 1));
        if (in.get() != '\n') line.insert(line.begin(), '\n');
    }
    if (!failure) failure = file.Write(line);
    if (!failure) failure = file.Flush();
    if (!failure && created) failure = disk::SyncFolder(folder_);
    if (!failure) return true;
    if (file.Valid()) file.CutBack(before);
    *error = Failure(file_, failure);
    return false;
}

bool LineOutbox::Unsent(std::size_t limit, std::vector<LineRow>* rows,
                        std::vector<std::string>* unreadable, std::uintmax_t* end,
                        std::string* error) {
    const std::lock_guard lock(mutex_);
    LoadMark();
    *end = mark_;
    rows->clear();
    unreadable->clear();
    if (mark_ >= Size()) return true;
    std::ifstream in(file_, std::ios::binary);
    if (!in || !in.seekg(static_cast<std::streamoff>(mark_))) {
        *error = file_.string() + ": cannot be read";
        return false;
    }
    std::string line;
    while (rows->size() + unreadable->size() < limit && std::getline(in, line)) {
        if (in.eof()) break;  // a line still being written, or cut short
        *end += line.size() + 1;
        if (auto row = DecodeLineRow(line)) {
            rows->push_back(std::move(*row));
        } else {
            unreadable->push_back(std::move(line));
        }
    }
    return true;
}

bool LineOutbox::MarkSent(std::uintmax_t end, std::string* error) {
    const std::lock_guard lock(mutex_);
    LoadMark();
    if (end < Size()) return SaveMark(end, error);
    // Everything was taken: the mark first, so that a crash in between sends
    // the rows again rather than skipping later ones.
    if (!SaveMark(0, error)) return false;
    std::error_code failure;
    std::filesystem::resize_file(file_, 0, failure);
    if (failure) {
        *error = Failure(file_, failure);
        return false;
    }
    return true;
}

bool LineOutbox::Empty() {
    const std::lock_guard lock(mutex_);
    LoadMark();
    return mark_ >= Size();
}

}  // namespace kx::records
