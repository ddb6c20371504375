#include "records/record_writer.h"

#include <iostream>
#include <utility>

#include "records/record_files.h"
#include "records/record_worker.h"

namespace kx::records {

RecordWriter::RecordWriter(std::filesystem::path folder, Notify notify, std::string host,
                           const std::filesystem::path& unwritten_folder,
                           std::shared_ptr<LineSink> line)
    : folder_(std::move(folder)), shared_(std::make_shared<WriterShared>()) {
    shared_->notify = std::move(notify);
    thread_ = std::thread(
        [worker = std::make_shared<RecordWorker>(folder_, unwritten_folder, std::move(host),
                                                 shared_, std::move(line))] { worker->Run(); });
}

RecordWriter::~RecordWriter() {
    const bool drained = WaitIdle(kDrainLimit);
    shared_->stopping.store(true);
    shared_->ready.release();
    {
        const std::lock_guard lock(shared_->notify_mutex);
        shared_->notify = nullptr;
    }
    if (drained) {
        thread_.join();
        return;
    }
    const WriterStatus status = Status();
    std::cerr << "kx-station: the records folder does not answer; the records still queued are "
                 "lost, except those kept for the next start"
              << (status.kept_in.empty() ? std::string() : " in " + PathText(status.kept_in))
              << "\n";
    thread_.detach();
}

void RecordWriter::UnitAccepted(std::uint64_t unit, const std::string& wan_mac,
                                const std::string& serial_number) {
    shared_->Push(queue::Check{unit, wan_mac, serial_number});
}

void RecordWriter::UnitEnded(UnitRecord record) {
    shared_->Push(std::move(record));
}

void RecordWriter::SaveUnwrittenTo(std::filesystem::path folder) {
    shared_->Push(queue::SaveTo{std::move(folder)});
}

bool RecordWriter::WaitIdle(std::chrono::milliseconds limit) {
    const std::uint64_t pushed = shared_->pushed.load();
    std::unique_lock lock(shared_->idle_mutex);
    return shared_->idle.wait_for(lock, limit,
                                  [&] { return shared_->started && shared_->done >= pushed; });
}

WriterStatus RecordWriter::Status() const {
    const std::lock_guard lock(shared_->idle_mutex);
    return shared_->status;
}

}  // namespace kx::records
