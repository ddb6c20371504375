// A notice target that queues what the serial link's threads post; the test
// thread drains it, playing the user-interface thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "serial/comm.h"

namespace kx::test {

// Hang guard only: never a speed requirement.
inline constexpr auto kGuard = std::chrono::seconds(20);

class QueueNoticeTarget : public TNoticeTarget {
  public:
    bool PostNotice(TNotice Notice) noexcept override {
        const std::scoped_lock lock(mutex_);
        if (refused_ == Notice.Kind) return false;
        notices_.push_back(std::move(Notice));
        posted_.notify_all();
        return true;
    }

    // Refuse posts of this kind (nullopt: none).
    void RefuseNotice(std::optional<TNoticeKind> Kind) {
        const std::scoped_lock lock(mutex_);
        refused_ = Kind;
    }

    // Hands posted notices to Comm until Done() holds; false on the hang guard.
    bool PumpUntil(TComm& Comm, const std::function<bool()>& Done,
                   std::chrono::milliseconds Guard = kGuard) {
        const auto end = std::chrono::steady_clock::now() + Guard;
        while (!Done()) {
            std::unique_lock lock(mutex_);
            if (!posted_.wait_until(lock, end, [this] { return !notices_.empty(); })) return false;
            TNotice notice = std::move(notices_.front());
            notices_.pop_front();
            lock.unlock();
            Comm.HandleNotice(notice);
        }
        return true;
    }

    // Hands the next notice to Comm; false when none came within Guard.
    bool PumpOne(TComm& Comm, std::chrono::milliseconds Guard = kGuard) {
        std::unique_lock lock(mutex_);
        if (!posted_.wait_for(lock, Guard, [this] { return !notices_.empty(); })) return false;
        TNotice notice = std::move(notices_.front());
        notices_.pop_front();
        lock.unlock();
        Comm.HandleNotice(notice);
        return true;
    }

    // Hands over whatever arrives during Period.
    void PumpFor(TComm& Comm, std::chrono::milliseconds Period) {
        (void)PumpUntil(
            Comm, [] { return false; }, Period);
    }

    std::size_t Pending() {
        const std::scoped_lock lock(mutex_);
        return notices_.size();
    }

  private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<TNotice> notices_;
    std::optional<TNoticeKind> refused_;
};

}  // namespace kx::test
