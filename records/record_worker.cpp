#include "records/record_worker.h"

#include <iostream>
#include <utility>

#include "records/csv.h"
#include "records/record_writer.h"

namespace kx::records {

RecordWorker::RecordWorker(std::filesystem::path folder,
                           const std::filesystem::path& unwritten_folder, std::string host,
                           std::shared_ptr<WriterShared> shared, std::shared_ptr<LineSink> line)
    : folder_(std::move(folder)),
      kept_file_(unwritten_folder.empty() ? std::filesystem::path()
                                          : unwritten_folder / kUnwrittenFileName),
      host_(std::move(host)),
      shared_(std::move(shared)),
      line_(std::move(line)) {}

void RecordWorker::Run() {
    Start();
    for (;;) {
        // While records wait for the disk, the wait for work is also the
        // wait before the next try.
        if (queue_.empty()) {
            shared_->ready.acquire();
        } else if (!shared_->ready.try_acquire_for(kRetryInterval)) {
            Flush();
            shared_->Done(0, Status());
            continue;
        }
        std::deque<queue::Job> jobs = shared_->TakeAll();
        for (queue::Job& job : jobs) Handle(job);
        shared_->Done(jobs.size(), Status());
        if (jobs.empty() && shared_->stopping.load()) break;
    }
    Finish();
}

void RecordWorker::Start() {
    if (const DiskError error = MakeFolder(folder_)) {
        ReportFailure(error);
    } else {
        index_.Load(folder_);
    }
    PickUp();
    if (!queue_.empty()) Flush();
    const std::lock_guard lock(shared_->idle_mutex);
    shared_->started = true;
    shared_->status = Status();
    shared_->idle.notify_all();
}

void RecordWorker::Handle(queue::Job& job) {
    if (auto* check = std::get_if<queue::Check>(&job)) {
        CheckRepeat(*check);
    } else if (auto* record = std::get_if<UnitRecord>(&job)) {
        Add(std::move(*record));
    } else {
        SaveTo(std::get<queue::SaveTo>(job).folder);
    }
}

void RecordWorker::CheckRepeat(const queue::Check& check) {
    if (line_) line_->Accepted(check.wan_mac, check.serial_number);
    std::string repeated;
    const std::string wan_earlier = index_.FindWan(check.wan_mac);
    if (!wan_earlier.empty()) {
        repeated = "WAN MAC: " + wan_earlier;
        Tell(Notice(KX_NOTICE("Notice", "Repeated WAN MAC %1: PASS in %2"),
                    {check.wan_mac, wan_earlier}),
             false);
    }
    const std::string serial_earlier = index_.FindSerial(check.serial_number);
    if (!serial_earlier.empty()) {
        repeated +=
            (repeated.empty() ? "" : "; ") + std::string("serial number: ") + serial_earlier;
        Tell(Notice(KX_NOTICE("Notice", "Repeated serial number %1: PASS in %2"),
                    {check.serial_number, serial_earlier}),
             false);
    }
    if (!repeated.empty()) repeats_[check.unit] = std::move(repeated);
}

void RecordWorker::Add(UnitRecord record) {
    QueuedRecord queued;
    if (const auto found = repeats_.find(record.unit); found != repeats_.end()) {
        queued.repeated = std::move(found->second);
        repeats_.erase(found);
    }
    queued.record = std::move(record);
    Enqueue(std::move(queued));
    Flush();
}

// A PASS counts for the repeated identities from the moment it is queued.
void RecordWorker::Enqueue(QueuedRecord queued) {
    UnitRecord& record = queued.record;
    if (record.outcome == Outcome::kPass) {
        index_.AddPass(record.wan_mac, record.serial_number,
                       LocalDay(record.end) + ".csv " + IsoLocalTime(record.start));
    }
    if (queued_bytes_ > RecordWriter::kPendingLimit && queued.log_path.empty()) {
        record.console.clear();
        queued.log_kept = false;
    }
    for (const std::string& chunk : record.console) queued_bytes_ += chunk.size();
    queue_.push_back(std::move(queued));
    dirty_ = true;
}

void RecordWorker::Flush() {
    while (!queue_.empty()) {
        if (const DiskError error = Write(queue_.front(), folder_)) {
            ReportFailure(error);
            Keep();
            return;
        }
        Written();
    }
    Keep();
    if (failing_) {
        failing_ = false;
        failure_.clear();
        Tell(Notice(KX_NOTICE("Notice", "Records written again")), true);
    }
}

void RecordWorker::SaveTo(const std::filesystem::path& folder) {
    DiskError error = MakeFolder(folder);
    while (!error && !queue_.empty()) {
        error = Write(queue_.front(), folder);
        if (!error) Written();
    }
    if (error) failure_ = error.Text();
    if (!error) Tell(Notice(KX_NOTICE("Notice", "Records saved to %1"), {PathText(folder)}), true);
    Keep();
}

DiskError RecordWorker::Write(QueuedRecord& queued, const std::filesystem::path& folder) {
    const UnitRecord& record = queued.record;
    if (line_ && !queued.handed_to_line) {
        line_->Recording(record);
        queued.handed_to_line = true;
    }
    const std::string day = LocalDay(record.end);
    if (DiskError error = MakeFolder(folder / day)) return error;
    if (queued.log_kept && (queued.log_path.empty() || queued.log_root != folder)) {
        std::string name = LogFileName(record.start, record.serial_number, record.fixture);
        if (DiskError error = WriteNewFile(folder / day, &name, record.console)) return error;
        queued.log_path = day + "/" + name;
        queued.log_root = folder;
        dirty_ = true;
    }
    const std::string line = CsvLine(RecordFields(record, host_, queued.log_path, queued.repeated));
    const std::filesystem::path file = folder / (day + ".csv");
    return AppendCsvLine(file, CsvLine(RecordColumns()), line, &known_sizes_[file]);
}

// The head of the queue is on the disk.
void RecordWorker::Written() {
    for (const std::string& chunk : queue_.front().record.console) queued_bytes_ -= chunk.size();
    queue_.pop_front();
    dirty_ = true;
    if (picked_up_ > 0 && --picked_up_ == 0)
        Tell(Notice(KX_NOTICE("Notice", "Records kept from an earlier run written")), true);
}

void RecordWorker::ReportFailure(const DiskError& error) {
    failure_ = error.Text();
    if (failing_) return;
    failing_ = true;
    Tell(Notice(KX_NOTICE("Notice", "Records not written: %1"), {failure_}), true);
}

// Records an earlier run kept go first. A file that does not read back is
// moved aside, never written over, nor over one moved aside before.
void RecordWorker::PickUp() {
    std::string text;
    if (kept_file_.empty() || ReadWholeFile(kept_file_, &text)) return;
    std::deque<QueuedRecord> earlier;
    if (!DecodeUnwritten(text, &earlier)) {
        std::filesystem::path aside = kept_file_;
        aside += ".unread";
        std::error_code ignored;
        for (int n = 2;
             n < 1000 && std::filesystem::exists(std::filesystem::symlink_status(aside, ignored));
             ++n) {
            aside = kept_file_;
            aside += ".unread." + std::to_string(n);
        }
        std::filesystem::rename(kept_file_, aside, ignored);
        Tell(Notice(KX_NOTICE("Notice", "Unwritten records of an earlier run not read: %1"),
                    {PathText(aside)}),
             true);
        return;
    }
    kept_ = true;
    picked_up_ = earlier.size();
    Tell(Notice(KX_NOTICE("Notice", "Records kept from an earlier run: %1, written first"),
                {std::to_string(earlier.size())}),
         true);
    for (QueuedRecord& queued : earlier) Enqueue(std::move(queued));
    dirty_ = false;  // the file holds them as they are
}

// Brings the unwritten records' file in line with the queue: removed when
// the queue is empty, replaced when it changed.
void RecordWorker::Keep() {
    if (queue_.empty()) {
        std::error_code ignored;
        if (kept_) std::filesystem::remove(kept_file_, ignored);
        kept_ = false;
        keep_failure_.clear();
        return;
    }
    if (kept_ && !dirty_) return;
    DiskError error;
    if (kept_file_.empty()) {
        error.code = std::make_error_code(std::errc::no_such_file_or_directory);
    } else if (!(error = MakeFolder(kept_file_.parent_path()))) {
        error = ReplaceFile(kept_file_, EncodeUnwritten(queue_));
    }
    kept_ = !error;
    dirty_ = false;
    if (kept_ || !keep_failure_.empty()) {
        if (kept_) keep_failure_.clear();
        return;
    }
    keep_failure_ = kept_file_.empty() ? "the operator's data folder is not known" : error.Text();
    Tell(Notice(KX_NOTICE("Notice", "Unwritten records cannot be kept for the next start: %1"),
                {keep_failure_}),
         true);
}

void RecordWorker::Finish() {
    if (!queue_.empty()) Flush();
    shared_->Done(0, Status());
    if (queue_.empty()) return;
    std::cerr << "kx-station: " << queue_.size() << " records could not be written; "
              << (kept_ ? "kept for the next start in " + PathText(kept_file_)
                        : "they are lost: " + keep_failure_)
              << "\n";
}

WriterStatus RecordWorker::Status() const {
    WriterStatus status;
    status.unwritten = queue_.size();
    if (!queue_.empty()) status.failure = failure_;
    if (kept_ && !queue_.empty()) status.kept_in = kept_file_;
    status.keep_failure = keep_failure_;
    return status;
}

void RecordWorker::Tell(const NoticeText& line, bool to_stderr) {
    if (to_stderr) std::cerr << "kx-station: " << line.English() << "\n";
    const std::lock_guard lock(shared_->notify_mutex);
    if (shared_->notify) shared_->notify(line);
}

}  // namespace kx::records
