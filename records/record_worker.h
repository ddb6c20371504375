// RecordWorker: the records' worker thread, everything it owns and does
// (RecordWriter starts it; record_writer.h tells the rules it keeps).
//
// Its records on their way to the disk wait in one queue, oldest first. The
// head is handed to the line database, if any, once, then written (its
// console log, then its line: Write), and only then taken off the queue
// (Written: the one place where a record counts as written). A write that
// fails leaves the queue as it is; the worker then keeps the whole queue in
// the unwritten records' file and tries again every kRetryInterval and
// whenever a unit ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "records/line_sink.h"
#include "records/record_files.h"
#include "records/repeat_index.h"
#include "records/unwritten_records.h"
#include "records/writer_queue.h"

namespace kx::records {

class RecordWorker {
  public:
    static constexpr std::chrono::seconds kRetryInterval{5};

    RecordWorker(std::filesystem::path folder, const std::filesystem::path& unwritten_folder,
                 std::string host, std::shared_ptr<WriterShared> shared,
                 std::shared_ptr<LineSink> line = nullptr);

    void Run();

  private:
    void Start();
    void Handle(queue::Job& job);
    void CheckRepeat(const queue::Check& check);
    void Add(UnitRecord record);
    void Enqueue(QueuedRecord queued);
    void Flush();
    void SaveTo(const std::filesystem::path& folder);
    DiskError Write(QueuedRecord& queued, const std::filesystem::path& folder);
    void Written();
    void PickUp();
    void Keep();
    void ReportFailure(const DiskError& error);
    void Finish();
    WriterStatus Status() const;
    void Tell(const NoticeText& line, bool to_stderr);

    std::filesystem::path folder_;
    std::filesystem::path kept_file_;  // empty: no folder to keep records in
    std::string host_;
    std::shared_ptr<WriterShared> shared_;
    std::shared_ptr<LineSink> line_;  // the line database, when there is one
    RepeatIndex index_;
    std::map<std::uint64_t, std::string> repeats_;
    std::deque<QueuedRecord> queue_;
    std::size_t queued_bytes_ = 0;
    std::map<std::filesystem::path, std::uintmax_t> known_sizes_;
    bool failing_ = false;
    std::string failure_;
    bool kept_ = false;   // kept_file_ holds the queue as it was last kept
    bool dirty_ = false;  // the queue changed since
    std::string keep_failure_;
    std::size_t picked_up_ = 0;  // records of an earlier run still queued
};

}  // namespace kx::records
