#include "linedb/line_outbox.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include "linedb/line_outbox_lock.h"
#include "linedb/line_sha256.h"
#include "records/record_files.h"
#include "records/record_files_system.h"
#include "records/record_names.h"

namespace kx::linedb {

namespace disk = records::disk;
using records::DiskError;
using records::MakeFolder;
using records::ReadWholeFile;
using records::ReplaceFile;
using records::SafeFileNamePart;
namespace {

// One outbox's files, by its name.
struct OutboxFiles {
    OutboxFiles(const std::filesystem::path& folder, const std::string& name)
        : text(folder / (name + ".txt")),
          mark(folder / (name + ".sent")),
          lock(folder / (name + ".lock")) {}
    std::filesystem::path text;
    std::filesystem::path mark;
    std::filesystem::path lock;
};

// The sent mark: the offset the database took up to, in the round-th
// filling of the file (the count of its emptyings).
struct Mark {
    std::uintmax_t offset = 0;
    std::uint64_t round = 0;
};

std::string Failure(const std::filesystem::path& path, const std::error_code& failure) {
    return path.string() + ": " + failure.message();
}

std::uintmax_t SizeOf(const std::filesystem::path& file) {
    std::error_code failure;
    const std::uintmax_t size = std::filesystem::file_size(file, failure);
    return failure ? 0 : size;
}

bool IsPlainName(std::string_view bench) {
    constexpr std::size_t kMaxLength = 64;
    if (bench.empty() || bench.size() > kMaxLength) return false;
    for (const char c : bench) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!plain) return false;
    }
    return true;
}

// 64 bits of the name's SHA-256 as 16 hex digits (FNV-1a should the
// system's library fail).
std::string ShortDigest(std::string_view bench) {
    std::uint64_t value = 14695981039346656037ULL;
    if (const auto digest = Sha256Of({std::string(bench)})) {
        value = 0;
        for (std::size_t i = 0; i < sizeof value; ++i) value = value << 8U | (*digest)[i];
    } else {
        for (const char c : bench)
            value = (value ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    std::array<char, 17> hex{};
    std::snprintf(hex.data(), hex.size(), "%016llx", static_cast<unsigned long long>(value));
    return hex.data();
}

// An unreadable mark sends everything again.
Mark ReadMark(const OutboxFiles& files) {
    Mark mark;
    std::string text;
    if (!ReadWholeFile(files.mark, &text)) {
        std::istringstream in(text);
        if (!(in >> mark.offset)) mark.offset = 0;
        if (!(in >> mark.round)) mark.round = 0;  // earlier versions wrote no round
    }
    if (mark.offset > SizeOf(files.text)) mark.offset = 0;
    return mark;
}

bool WriteMark(const OutboxFiles& files, const Mark& mark, std::string* error) {
    const std::filesystem::path folder = files.mark.parent_path();
    std::filesystem::path fresh = files.mark;
    fresh += ".new";
    std::error_code failure;
    std::filesystem::remove(fresh, failure);
    bool taken = false;
    disk::File file = disk::File::CreateNew(fresh, taken, failure);
    if (file.Valid()) {
        failure = file.Write(std::to_string(mark.offset) + " " + std::to_string(mark.round) + "\n");
    }
    if (!failure && file.Valid()) failure = file.Flush();
    if (!failure && file.Valid()) failure = file.Close();
    if (!failure) failure = disk::MoveOver(fresh, files.mark);
    if (!failure) failure = disk::SyncFolder(folder);
    if (!failure) return true;
    *error = Failure(files.mark, failure);
    return false;
}

// Appends whole lines to path, made durable; a line a crash cut short is
// ended first, so the new ones stand on their own.
bool AppendLines(const std::filesystem::path& path, std::string lines, std::string* error) {
    bool created = false;
    std::error_code failure;
    disk::File file = disk::File::OpenToAppend(path, created, failure);
    std::uintmax_t before = 0;
    if (!failure) failure = file.Size(before);
    if (!failure && before > 0) {
        std::ifstream in(path, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(before - 1));
        if (in.get() != '\n') lines.insert(lines.begin(), '\n');
    }
    if (!failure) failure = file.Write(lines);
    if (!failure) failure = file.Flush();
    if (!failure && created) failure = disk::SyncFolder(path.parent_path());
    if (!failure) return true;
    if (file.Valid()) file.CutBack(before);
    *error = Failure(path, failure);
    return false;
}

// Sorts the lines of text into those of bench (and those that are no row,
// which that outbox's reading deals with) and those of other benches.
void SortLines(std::string_view text, std::string_view bench, std::string* own,
               std::string* others) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const auto row = DecodeLineRow(line);
        std::string* to = row && (*row)[kLineBench] != bench ? others : own;
        *to += line;
        *to += '\n';
    }
}

}  // namespace

std::string LineOutboxName(std::string_view bench) {
    if (IsPlainName(bench)) return "line-outbox-" + std::string(bench);
    return "line-outbox-" + SafeFileNamePart(bench) + "~" + ShortDigest(bench);
}

LineOutbox::LineOutbox(std::filesystem::path folder, std::string_view bench)
    : folder_(std::move(folder)),
      bench_(bench),
      name_(LineOutboxName(bench)),
      file_(folder_ / (name_ + ".txt")) {}

// The unsent rows of this bench in an earlier version's outbox come first:
// copied into this one, then the earlier file is emptied (a new round) or
// left with the other benches' rows. A stop in between sends them twice.
bool LineOutbox::TakeEarlierRows(std::string* error) {
    const std::string earlier_name = "line-outbox-" + SafeFileNamePart(bench_);
    if (earlier_taken_ || earlier_name == name_) return earlier_taken_ = true;
    const OutboxFiles earlier(folder_, earlier_name);
    std::error_code failure;
    if (!std::filesystem::exists(earlier.text, failure)) return earlier_taken_ = !failure;
    const OutboxFiles own_files(folder_, name_);
    const OutboxLock earlier_lock(earlier.lock);
    const OutboxLock own_lock(own_files.lock);
    if (earlier_lock.failure() || own_lock.failure()) {
        *error = earlier_lock.failure() ? Failure(earlier.lock, earlier_lock.failure())
                                        : Failure(own_files.lock, own_lock.failure());
        return false;
    }
    const Mark mark = ReadMark(earlier);
    std::string text;
    if (const std::error_code unread = ReadWholeFile(earlier.text, &text)) {
        *error = Failure(earlier.text, unread);
        return false;
    }
    std::string own;
    std::string others;
    SortLines(std::string_view(text).substr(std::min<std::size_t>(mark.offset, text.size())),
              bench_, &own, &others);
    if (own.empty()) return earlier_taken_ = true;
    if (!AppendLines(file_, std::move(own), error) ||
        !WriteMark(earlier, {0, mark.round + 1}, error)) {
        return false;
    }
    if (others.empty()) {
        std::filesystem::resize_file(earlier.text, 0, failure);
    } else {
        failure = ReplaceFile(earlier.text, others).code;
    }
    if (failure) {
        *error = Failure(earlier.text, failure);
        return false;
    }
    return earlier_taken_ = true;
}

bool LineOutbox::Append(const LineRow& row, std::string* error) {
    const std::lock_guard lock(mutex_);
    if (const DiskError made = MakeFolder(folder_)) {
        *error = made.Text();
        return false;
    }
    std::string ignored;  // tried again by the next call, and told by Unsent
    TakeEarlierRows(&ignored);
    const OutboxFiles files(folder_, name_);
    const OutboxLock held(files.lock);
    if (held.failure()) {
        *error = Failure(files.lock, held.failure());
        return false;
    }
    return AppendLines(file_, EncodeLineRow(row), error);
}

bool LineOutbox::Unsent(std::size_t limit, std::vector<LineRow>* rows,
                        std::vector<std::string>* unreadable, std::uintmax_t* end,
                        std::string* error) {
    const std::lock_guard lock(mutex_);
    rows->clear();
    unreadable->clear();
    if (!TakeEarlierRows(error)) return false;
    *end = 0;
    std::error_code failure;
    if (!std::filesystem::exists(file_, failure) && !failure) return true;  // nothing yet
    const OutboxFiles files(folder_, name_);
    const OutboxLock held(files.lock);
    if (held.failure()) {
        *error = Failure(files.lock, held.failure());
        return false;
    }
    const Mark mark = ReadMark(files);
    read_in_round_ = mark.round;
    *end = mark.offset;
    if (mark.offset >= SizeOf(file_)) return true;
    std::ifstream in(file_, std::ios::binary);
    if (!in || !in.seekg(static_cast<std::streamoff>(mark.offset))) {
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
    const OutboxFiles files(folder_, name_);
    const OutboxLock held(files.lock);
    if (held.failure()) {
        *error = Failure(files.lock, held.failure());
        return false;
    }
    const Mark mark = ReadMark(files);
    // Rows read before the file was emptied, or marked already, move nothing.
    if ((read_in_round_ && *read_in_round_ != mark.round) || end <= mark.offset) return true;
    if (end < SizeOf(file_)) return WriteMark(files, {end, mark.round}, error);
    // Everything was taken: the mark first, so that a crash in between sends
    // the rows again rather than skipping later ones.
    if (!WriteMark(files, {0, mark.round + 1}, error)) return false;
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
    std::string ignored;
    if (!TakeEarlierRows(&ignored)) return false;  // rows may wait there
    const OutboxFiles files(folder_, name_);
    const OutboxLock held(files.lock);
    return ReadMark(files).offset >= SizeOf(file_);
}

}  // namespace kx::linedb
