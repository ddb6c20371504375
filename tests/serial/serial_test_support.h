// Test parts for the serial link: an event recorder, and a fake device that
// wraps a real pty device to add line events, partial and failing writes and
// refused settings. The notice queue and the pseudo-terminal are the shared
// ones of tests/support.
#pragma once

#include <chrono>
#include <cstdint>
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

#include "serial/comm.h"
#include "tests/support/notice_queue.h"
#include "tests/support/pty_ends.h"
#include "tests/support/wait_for.h"

namespace kx::test {

using namespace std::chrono_literals;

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

    std::error_code Open(const std::string& Name) override { return real_->Open(Name); }
    bool IsCharacterDevice() override { return real_->IsCharacterDevice(); }
    std::error_code PrepareTerminal() override { return real_->PrepareTerminal(); }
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
        if (!control_->LineEvents) return IoResult::kNotSupported;
        Counters = control_->Counters;
        return IoResult::kDone;
    }
    IoResult Read(void* Buffer, std::size_t Size, std::size_t& Count) override {
        return real_->Read(Buffer, Size, Count);
    }
    IoResult Write(const void* Buffer, std::size_t Size, std::size_t& Count) override {
        {
            const std::scoped_lock lock(control_->Mutex);
            if (control_->FailWrites) return IoResult::kFailed;
            if (control_->MaxWrite != 0 && Size > control_->MaxWrite) Size = control_->MaxWrite;
        }
        const IoResult result = real_->Write(Buffer, Size, Count);
        if (result == IoResult::kDone) {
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

inline std::size_t CountEntries(const char* Dir) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(Dir)) ++count;
    return count;
}

}  // namespace kx::test
