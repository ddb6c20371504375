#include "record_writer.h"

#include <atomic>
#include <iostream>
#include <map>
#include <semaphore>
#include <utility>
#include <variant>

#include "csv.h"
#include "record_files.h"
#include "repeat_index.h"

namespace kx::records {
namespace {

struct Check {
    std::uint64_t unit = 0;
    std::string wanMac;
    std::string serialNumber;
};

using Job = std::variant<Check, UnitRecord>;

// A record on its way to the disk.
struct Pending {
    UnitRecord record;
    std::string repeated;
    std::string logPath;  // relative to the folder, once the log is written
    bool logKept = true;
};

}  // namespace

// The queue between the user-interface thread and the worker. Pushing never
// waits: a job is linked onto an atomic list head with compare-and-swap and
// the semaphore is released (an atomic add and at most a futex wake). A
// mutex here would let a worker preempted while holding it stall the
// user-interface thread on a busy machine.
struct WriterShared {
    struct Node {
        Job job;
        Node* next = nullptr;
    };

    ~WriterShared() {
        for (Node* node = head.exchange(nullptr); node != nullptr;)
            delete std::exchange(node, node->next);
    }

    void Push(Job job) {
        auto* node = new Node{std::move(job)};
        node->next = head.load(std::memory_order_relaxed);
        while (!head.compare_exchange_weak(node->next, node, std::memory_order_release,
                                           std::memory_order_relaxed)) {
        }
        pushed.fetch_add(1, std::memory_order_relaxed);
        ready.release();
    }

    // Everything pushed so far, oldest first.
    std::deque<Job> TakeAll() {
        Node* node = head.exchange(nullptr, std::memory_order_acquire);
        std::deque<Job> jobs;
        while (node != nullptr) {
            jobs.push_front(std::move(node->job));
            delete std::exchange(node, node->next);
        }
        return jobs;
    }

    void Done(std::uint64_t count) {
        std::lock_guard lock(idleMutex);
        done += count;
        idle.notify_all();
    }

    std::atomic<Node*> head{nullptr};
    std::counting_semaphore<> ready{0};
    std::atomic<bool> stopping{false};
    std::atomic<std::uint64_t> pushed{0};
    // Only waiters (WaitIdle) and the worker take these.
    std::mutex idleMutex;
    std::condition_variable idle;
    std::uint64_t done = 0;
    bool started = false;  // the folder was read
    std::mutex notifyMutex;
    RecordWriter::Notify notify;  // cleared before the worker is left to itself
};

namespace {

// Everything the worker thread owns.
class Worker {
  public:
    Worker(std::filesystem::path folder, std::string host, std::shared_ptr<WriterShared> shared,
           std::shared_ptr<LineSink> line)
        : folder_(std::move(folder)),
          host_(std::move(host)),
          shared_(std::move(shared)),
          line_(std::move(line)) {}

    void Run() {
        std::string error;
        if (MakeFolder(folder_, &error)) {
            index_.Load(folder_);
        } else {
            ReportFailure(error);
        }
        {
            std::lock_guard lock(shared_->idleMutex);
            shared_->started = true;
            shared_->idle.notify_all();
        }
        for (;;) {
            shared_->ready.acquire();
            std::deque<Job> jobs = shared_->TakeAll();
            for (Job& job : jobs) {
                if (auto* check = std::get_if<Check>(&job)) {
                    CheckRepeat(*check);
                } else {
                    Add(std::move(std::get<UnitRecord>(job)));
                }
            }
            shared_->Done(jobs.size());
            if (jobs.empty() && shared_->stopping.load()) break;
        }
        // The program ends: one more try for records a failing disk kept.
        if (!pending_.empty()) Flush();
    }

    std::size_t Unwritten() const { return pending_.size(); }

  private:
    void CheckRepeat(const Check& check) {
        if (line_) line_->Accepted(check.wanMac, check.serialNumber);
        std::string repeated;
        const std::string wanEarlier = index_.FindWan(check.wanMac);
        if (!wanEarlier.empty()) {
            repeated = "WAN MAC: " + wanEarlier;
            Tell("Repeated WAN MAC " + check.wanMac + ": PASS in " + wanEarlier, false);
        }
        const std::string serialEarlier = index_.FindSerial(check.serialNumber);
        if (!serialEarlier.empty()) {
            repeated +=
                (repeated.empty() ? "" : "; ") + std::string("serial number: ") + serialEarlier;
            Tell("Repeated serial number " + check.serialNumber + ": PASS in " + serialEarlier,
                 false);
        }
        if (!repeated.empty()) repeats_[check.unit] = std::move(repeated);
    }

    void Add(UnitRecord record) {
        Pending pending;
        if (const auto found = repeats_.find(record.unit); found != repeats_.end()) {
            pending.repeated = std::move(found->second);
            repeats_.erase(found);
        }
        if (record.outcome == Outcome::Pass) {
            index_.AddPass(record.wanMac, record.serialNumber,
                           LocalDay(record.end) + ".csv " + IsoLocalTime(record.start));
        }
        if (pendingBytes_ > RecordWriter::kPendingLimit) {
            record.console.clear();
            pending.logKept = false;
        }
        for (const std::string& chunk : record.console) pendingBytes_ += chunk.size();
        pending.record = std::move(record);
        pending_.push_back(std::move(pending));
        Flush();
    }

    void Flush() {
        while (!pending_.empty()) {
            std::string error;
            if (!Write(pending_.front(), &error)) {
                ReportFailure(error);
                return;
            }
            if (line_) line_->Written(pending_.front().record);
            for (const std::string& chunk : pending_.front().record.console) {
                pendingBytes_ -= chunk.size();
            }
            pending_.pop_front();
        }
        if (failing_) {
            failing_ = false;
            Tell("Records written again", true);
        }
    }

    bool Write(Pending& pending, std::string* error) {
        const UnitRecord& record = pending.record;
        const std::string day = LocalDay(record.end);
        if (!MakeFolder(folder_ / day, error)) return false;
        if (pending.logKept && pending.logPath.empty()) {
            std::string name = LogFileName(record.start, record.serialNumber);
            if (!WriteNewFile(folder_ / day, &name, record.console, error)) return false;
            pending.logPath = day + "/" + name;
        }
        const std::string line =
            CsvLine(RecordFields(record, host_, pending.logPath, pending.repeated));
        std::uintmax_t& known = knownSizes_[day];
        return AppendCsvLine(folder_ / (day + ".csv"), CsvLine(RecordColumns()), line, &known,
                             error);
    }

    void ReportFailure(const std::string& error) {
        if (failing_) return;
        failing_ = true;
        Tell("Records not written: " + error, true);
        std::cerr << "kx-station: records are kept in memory and tried again with the next unit\n";
    }

    void Tell(const std::string& line, bool toStderr) {
        if (toStderr) std::cerr << "kx-station: " << line << "\n";
        std::lock_guard lock(shared_->notifyMutex);
        if (shared_->notify) shared_->notify(line);
    }

    std::filesystem::path folder_;
    std::string host_;
    std::shared_ptr<WriterShared> shared_;
    std::shared_ptr<LineSink> line_;
    RepeatIndex index_;
    std::map<std::uint64_t, std::string> repeats_;
    std::deque<Pending> pending_;
    std::size_t pendingBytes_ = 0;
    std::map<std::string, std::uintmax_t> knownSizes_;
    bool failing_ = false;
};

}  // namespace

RecordWriter::RecordWriter(std::filesystem::path folder, Notify notify, std::string host,
                           std::shared_ptr<LineSink> line)
    : folder_(std::move(folder)), shared_(std::make_shared<WriterShared>()) {
    shared_->notify = std::move(notify);
    thread_ = std::thread(
        [worker = std::make_shared<Worker>(folder_, std::move(host), shared_, std::move(line))] {
            worker->Run();
            if (worker->Unwritten() > 0) {
                std::cerr << "kx-station: " << worker->Unwritten()
                          << " records could not be written and are lost\n";
            }
        });
}

RecordWriter::~RecordWriter() {
    const bool drained = WaitIdle(kDrainLimit);
    shared_->stopping.store(true);
    shared_->ready.release();
    {
        std::lock_guard lock(shared_->notifyMutex);
        shared_->notify = nullptr;
    }
    if (drained) {
        thread_.join();
    } else {
        std::cerr << "kx-station: the records folder does not answer; records still queued are "
                     "lost\n";
        thread_.detach();
    }
}

void RecordWriter::UnitAccepted(std::uint64_t unit, const std::string& wanMac,
                                const std::string& serialNumber) {
    shared_->Push(Check{unit, wanMac, serialNumber});
}

void RecordWriter::UnitEnded(UnitRecord record) {
    shared_->Push(std::move(record));
}

bool RecordWriter::WaitIdle(std::chrono::milliseconds limit) {
    const std::uint64_t pushed = shared_->pushed.load();
    std::unique_lock lock(shared_->idleMutex);
    return shared_->idle.wait_for(lock, limit,
                                  [&] { return shared_->started && shared_->done >= pushed; });
}

}  // namespace kx::records
