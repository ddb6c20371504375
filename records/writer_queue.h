// The queue between the user-interface thread and the records' worker, and
// what the worker tells back (RecordWriter's private part).
//
// Pushing never waits: a job is linked onto an atomic list head with
// compare-and-swap and the semaphore is released (an atomic add and at most a
// futex wake). A mutex here would let a worker preempted while holding it
// stall the user-interface thread on a busy machine. The worker's status is
// read under a mutex that the worker holds only to copy it, never across a
// disk call.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <semaphore>
#include <string>
#include <utility>
#include <variant>

#include "common/notice_text.h"
#include "records/unit_record.h"

namespace kx::records {

// What the worker holds back from the disk.
struct WriterStatus {
    std::size_t unwritten = 0;      // records not written yet
    std::string failure;            // why the oldest of them is not ("PATH: reason")
    std::filesystem::path kept_in;  // the file that keeps them for the next start
    std::string keep_failure;       // why they could not be kept there
};

namespace queue {

struct Check {
    std::uint64_t unit = 0;
    std::string wan_mac;
    std::string serial_number;
};

// Write the unwritten records into another records folder.
struct SaveTo {
    std::filesystem::path folder;
};

using Job = std::variant<Check, UnitRecord, SaveTo>;

}  // namespace queue

struct WriterShared {
    using Notify = std::function<void(const NoticeText& line)>;

    struct Node {
        queue::Job job;
        Node* next = nullptr;
    };

    WriterShared() = default;
    WriterShared(const WriterShared&) = delete;
    WriterShared& operator=(const WriterShared&) = delete;
    ~WriterShared() {
        for (Node* node = head.exchange(nullptr); node != nullptr;)
            delete std::exchange(node, node->next);
    }

    void Push(queue::Job job) {
        auto* node = new Node{std::move(job)};
        node->next = head.load(std::memory_order_relaxed);
        while (!head.compare_exchange_weak(node->next, node, std::memory_order_release,
                                           std::memory_order_relaxed)) {
        }
        pushed.fetch_add(1, std::memory_order_relaxed);
        ready.release();
    }

    // Everything pushed so far, oldest first.
    std::deque<queue::Job> TakeAll() {
        Node* node = head.exchange(nullptr, std::memory_order_acquire);
        std::deque<queue::Job> jobs;
        while (node != nullptr) {
            jobs.push_front(std::move(node->job));
            delete std::exchange(node, node->next);
        }
        return jobs;
    }

    // The worker handled count more jobs; its status is now this.
    void Done(std::uint64_t count, WriterStatus now) {
        const std::lock_guard lock(idle_mutex);
        done += count;
        status = std::move(now);
        idle.notify_all();
    }

    std::atomic<Node*> head{nullptr};
    std::counting_semaphore<> ready{0};
    std::atomic<bool> stopping{false};
    std::atomic<std::uint64_t> pushed{0};
    // Only waiters (WaitIdle, Status) and the worker take these.
    std::mutex idle_mutex;
    std::condition_variable idle;
    std::uint64_t done = 0;
    bool started = false;  // the folder was read, earlier unwritten records tried
    WriterStatus status;
    std::mutex notify_mutex;
    Notify notify;  // cleared before the worker is left to itself
};

}  // namespace kx::records
