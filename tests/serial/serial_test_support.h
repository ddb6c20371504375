// Test parts for the serial link: a queue notice target that the test thread
// drains (playing the user-interface thread), a pseudo-terminal pair, an event
// recorder, and a fake device that wraps a real pty device to add line events,
// partial and failing writes and refused settings.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "comm.h"

namespace kx::test {

using namespace std::chrono_literals;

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

// Everything the component raised, in order.
struct EventLog {
    std::vector<std::string> Chunks;
    std::vector<bool> TerminatedByZero;
    std::vector<std::string> Order;  // "data", "error", "modem", "hangup", "empty"
    std::vector<std::uint32_t> Errors;
    std::vector<std::uint32_t> Modem;
    int Hangups = 0;
    int Empties = 0;

    void Attach(TComm& Comm) {
        Comm.OnReceiveData = [this](TObject*, const void* Buffer, std::uint16_t Length) {
            const auto* bytes = static_cast<const char*>(Buffer);
            Chunks.emplace_back(bytes, Length);
            TerminatedByZero.push_back(bytes[Length] == 0);
            Order.emplace_back("data");
        };
        Comm.OnReceiveError = [this](TObject*, std::uint32_t Mask) {
            Errors.push_back(Mask);
            Order.emplace_back("error");
        };
        Comm.OnModemStateChange = [this](TObject*, std::uint32_t Code) {
            Modem.push_back(Code);
            Order.emplace_back("modem");
        };
        Comm.OnRequestHangup = [this](TObject*) {
            ++Hangups;
            Order.emplace_back("hangup");
        };
        Comm.OnSendDataEmpty = [this](TObject*) {
            ++Empties;
            Order.emplace_back("empty");
        };
    }

    [[nodiscard]] std::string Received() const {
        std::string all;
        for (const auto& chunk : Chunks) all += chunk;
        return all;
    }
};

// A pseudo-terminal: the component opens the slave by name, the test plays the
// router at the master. The test keeps its own slave descriptor so that the
// pair lives until the test ends.
class PtyPair {
  public:
    PtyPair() {
        std::array<char, 128> name{};
        if (::openpty(&master_, &slave_, name.data(), nullptr, nullptr) != 0) {
            throw std::runtime_error("openpty failed");
        }
        name_ = name.data();
        ::fcntl(master_, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~PtyPair() {
        CloseMaster();
        ::close(slave_);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    [[nodiscard]] const std::string& SlaveName() const { return name_; }
    [[nodiscard]] int Slave() const { return slave_; }

    void Write(const std::string& Bytes) const {
        std::size_t done = 0;
        while (done < Bytes.size()) {
            const ssize_t put = ::write(master_, Bytes.data() + done, Bytes.size() - done);
            if (put > 0) {
                done += static_cast<std::size_t>(put);
            } else {
                pollfd fd{master_, POLLOUT, 0};
                ::poll(&fd, 1, 100);
            }
        }
    }

    // Reads until Count bytes came or nothing came for Quiet.
    std::string Read(std::size_t Count, std::chrono::milliseconds Quiet = kGuard) const {
        std::string bytes;
        std::array<char, 4096> buffer{};
        while (bytes.size() < Count) {
            pollfd fd{master_, POLLIN, 0};
            if (::poll(&fd, 1, static_cast<int>(Quiet.count())) <= 0) break;
            const ssize_t got = ::read(master_, buffer.data(), buffer.size());
            if (got <= 0) break;
            bytes.append(buffer.data(), static_cast<std::size_t>(got));
        }
        return bytes;
    }

    void CloseMaster() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string name_;
};

// What the test tells the fake device and what the fake records.
struct FakeControl {
    std::mutex Mutex;
    bool LineEvents = true;
    LineCounters Counters;
    int LineCounterReads = 0;
    std::size_t MaxWrite = 0;  // 0: no limit
    bool FailWrites = false;
    std::vector<std::size_t> WriteSizes;
    bool RefuseSettings = false;
    std::vector<CommSettings> AppliedSettings;
    std::vector<CommTimeouts> AppliedTimeouts;

    void Change(const std::function<void(LineCounters&)>& Edit) {
        const std::scoped_lock lock(Mutex);
        Edit(Counters);
    }
};

class FakeDevice : public CommDevice {
  public:
    explicit FakeDevice(std::shared_ptr<FakeControl> Control)
        : control_(std::move(Control)), real_(NewLinuxCommDevice()) {}

    bool Open(const std::string& Name) override { return real_->Open(Name); }
    bool IsCharacterDevice() override { return real_->IsCharacterDevice(); }
    bool PrepareTerminal() override { return real_->PrepareTerminal(); }
    void Close() override { real_->Close(); }
    [[nodiscard]] int Handle() const override { return real_->Handle(); }
    void Purge(PurgeSide Side) override { real_->Purge(Side); }

    bool ApplyLineSettings(const CommSettings& Settings) override {
        const std::scoped_lock lock(control_->Mutex);
        control_->AppliedSettings.push_back(Settings);
        return !control_->RefuseSettings && real_->ApplyLineSettings(Settings);
    }
    bool ApplyTimeouts(const CommTimeouts& Timeouts) override {
        const std::scoped_lock lock(control_->Mutex);
        control_->AppliedTimeouts.push_back(Timeouts);
        return !control_->RefuseSettings && real_->ApplyTimeouts(Timeouts);
    }
    [[nodiscard]] CommTimeouts Timeouts() const override { return real_->Timeouts(); }

    IoResult ReadLineCounters(LineCounters& Counters) override {
        const std::scoped_lock lock(control_->Mutex);
        ++control_->LineCounterReads;
        if (!control_->LineEvents) return IoResult::NotSupported;
        Counters = control_->Counters;
        return IoResult::Done;
    }
    IoResult Read(void* Buffer, std::size_t Size, std::size_t& Count) override {
        return real_->Read(Buffer, Size, Count);
    }
    IoResult Write(const void* Buffer, std::size_t Size, std::size_t& Count) override {
        {
            const std::scoped_lock lock(control_->Mutex);
            if (control_->FailWrites) return IoResult::Failed;
            if (control_->MaxWrite != 0 && Size > control_->MaxWrite) Size = control_->MaxWrite;
        }
        const IoResult result = real_->Write(Buffer, Size, Count);
        if (result == IoResult::Done) {
            const std::scoped_lock lock(control_->Mutex);
            control_->WriteSizes.push_back(Count);
        }
        return result;
    }

  private:
    std::shared_ptr<FakeControl> control_;
    std::unique_ptr<CommDevice> real_;
};

// Opens fake devices; can make the Nth event or thread creation fail.
class FakeSystem : public CommSystem {
  public:
    explicit FakeSystem(std::shared_ptr<FakeControl> Control = std::make_shared<FakeControl>())
        : Control(std::move(Control)) {}

    std::unique_ptr<CommDevice> NewDevice() override {
        return std::make_unique<FakeDevice>(Control);
    }
    int NewEvent() override {
        if (++events_ == FailEvent) return -1;
        return CommSystem::NewEvent();
    }
    std::thread NewThread(std::function<void()> Body) override {
        if (++threads_ == FailThread) {
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        return CommSystem::NewThread(std::move(Body));
    }

    std::shared_ptr<FakeControl> Control;
    int FailEvent = 0;  // 1-based count of the creation that fails; 0 none
    int FailThread = 0;

  private:
    int events_ = 0;
    int threads_ = 0;
};

// The settings of the station's window: 8N1 without flow control.
inline void ConfigureLikeStation(TComm& Comm, const std::string& Name) {
    Comm.SetCommName(Name);
    Comm.SetBaudRate(115200);
    Comm.SetOutx_XonXoffFlow(false);
    Comm.SetInx_XonXoffFlow(false);
}

// Waits until Done() holds, without notices; false on the hang guard.
inline bool WaitUntil(const std::function<bool()>& Done) {
    const auto end = std::chrono::steady_clock::now() + kGuard;
    while (!Done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

inline std::size_t CountEntries(const char* Dir) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(Dir)) ++count;
    return count;
}

}  // namespace kx::test
