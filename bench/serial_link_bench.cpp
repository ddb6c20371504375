// Serial link benchmark on a pseudo-terminal pair.
//
//   (a) burst delay: the time from the last byte of a burst written at the far
//       end to OnReceiveData running, less the 100 ms of silence that ends a
//       chunk; median and 99th percentile over the bursts.
//   (b) stream: 64 MiB written at full speed by the far end; throughput and the
//       CPU seconds the link (receive thread plus notice handling) spends per MiB.
//
// Prints "name value" lines for scripts. Usage: kx_serial_bench [bursts]
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "comm.h"

namespace {

using Clock = std::chrono::steady_clock;

class QueueTarget : public TNoticeTarget {
  public:
    bool PostNotice(TNotice Notice) noexcept override {
        const std::scoped_lock lock(mutex_);
        notices_.push_back(std::move(Notice));
        posted_.notify_one();
        return true;
    }
    // Hands the next notice to Comm; false after a second with none.
    bool PumpOne(TComm& Comm) {
        std::unique_lock lock(mutex_);
        if (!posted_.wait_for(lock, std::chrono::seconds(1),
                              [this] { return !notices_.empty(); })) {
            return false;
        }
        TNotice notice = std::move(notices_.front());
        notices_.pop_front();
        lock.unlock();
        Comm.HandleNotice(notice);
        return true;
    }

  private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<TNotice> notices_;
};

double CpuSeconds(int Who) {
    rusage usage{};
    ::getrusage(Who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Percentile(std::vector<double> Values, double Fraction) {
    std::sort(Values.begin(), Values.end());
    const auto index =
        static_cast<std::size_t>(std::lround(Fraction * static_cast<double>(Values.size() - 1)));
    return Values[std::min(index, Values.size() - 1)];
}

struct Pty {
    int master = -1;
    int slave = -1;
    std::string name;
    Pty() {
        std::array<char, 128> buffer{};
        if (::openpty(&master, &slave, buffer.data(), nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        name = buffer.data();
    }
    ~Pty() {
        ::close(master);
        ::close(slave);
    }
};

void WriteAll(int Fd, const char* Bytes, std::size_t Size) {
    while (Size > 0) {
        const ssize_t put = ::write(Fd, Bytes, Size);
        if (put <= 0) throw std::runtime_error("write to the far end failed");
        Bytes += put;
        Size -= static_cast<std::size_t>(put);
    }
}

void OpenLikeStation(TComm& Comm, const std::string& Name) {
    Comm.SetCommName(Name);
    Comm.SetBaudRate(115200);
    Comm.SetOutx_XonXoffFlow(false);
    Comm.SetInx_XonXoffFlow(false);
    Comm.OpenPort();
}

void BurstDelay(int Bursts) {
    Pty pty;
    QueueTarget target;
    TComm comm(target);
    Clock::time_point received;
    bool got = false;
    comm.OnReceiveData = [&](TObject*, const void*, std::uint16_t) {
        received = Clock::now();
        got = true;
    };
    OpenLikeStation(comm, pty.name);
    const std::string burst = "Please choose the operation:\r\n   1: Load system code to SDRAM\r\n";
    std::vector<double> overheadMs;
    for (int i = 0; i < Bursts; ++i) {
        got = false;
        WriteAll(pty.master, burst.data(), burst.size());
        const auto sent = Clock::now();
        while (!got) {
            if (!target.PumpOne(comm)) throw std::runtime_error("no data event for a burst");
        }
        const std::chrono::duration<double, std::milli> delay = received - sent;
        overheadMs.push_back(delay.count() - 100.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    comm.ClosePort();
    std::printf("serial_burst_count %d\n", Bursts);
    std::printf("serial_burst_overhead_median_ms %.3f\n", Percentile(overheadMs, 0.5));
    std::printf("serial_burst_overhead_p99_ms %.3f\n", Percentile(overheadMs, 0.99));
}

void Stream() {
    constexpr std::size_t kTotal = 64u << 20;
    Pty pty;
    QueueTarget target;
    TComm comm(target);
    std::size_t received = 0;
    comm.OnReceiveData = [&](TObject*, const void*, std::uint16_t Length) { received += Length; };
    OpenLikeStation(comm, pty.name);

    double writerCpu = 0;
    const double cpuBefore = CpuSeconds(RUSAGE_SELF);
    const auto start = Clock::now();
    std::thread writer([&] {
        std::vector<char> block(std::size_t{64} * 1024);
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31);
        for (std::size_t sent = 0; sent < kTotal; sent += block.size()) {
            WriteAll(pty.master, block.data(), block.size());
        }
        timespec cpu{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        writerCpu = static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) / 1e9;
    });
    while (received < kTotal) {
        if (!target.PumpOne(comm)) throw std::runtime_error("the stream stalled");
    }
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    writer.join();
    const double linkCpu = CpuSeconds(RUSAGE_SELF) - cpuBefore - writerCpu;
    comm.ClosePort();
    const double mib = static_cast<double>(kTotal) / (1 << 20);
    std::printf("serial_stream_mib %.0f\n", mib);
    std::printf("serial_stream_seconds %.3f\n", elapsed.count());
    std::printf("serial_stream_mib_per_s %.1f\n", mib / elapsed.count());
    std::printf("serial_stream_cpu_s_per_mib %.5f\n", linkCpu / mib);
}

}  // namespace

int main(int argc, char** argv) {
    const int bursts = argc > 1 ? std::max(2, std::atoi(argv[1])) : 100;
    try {
        BurstDelay(bursts);
        Stream();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kx_serial_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
