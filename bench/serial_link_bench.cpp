// Serial link benchmark on a pseudo-terminal pair.
//
//   (a) burst delay: the time from the last byte of a burst written at the far
//       end to OnReceiveData running, less the 100 ms of silence that ends a
//       chunk; median and 99th percentile over the bursts.
//   (b) stream: 64 MiB written at full speed by the far end; throughput and the
//       CPU seconds the link (receive thread plus notice handling) spends per MiB.
//
// Prints "name value" lines for scripts. Usage: kx_serial_bench [bursts]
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

#include "common/fd_io.h"
#include "common/pty_pair.h"
#include "serial/comm.h"
#include "tests/support/notice_queue.h"

namespace {

using kx::TComm;
using kx::TNotice;
using kx::TNoticeTarget;
using kx::TObject;
using Clock = std::chrono::steady_clock;

// Sums user and system time for the whole process, every thread included, so Stream has to
// subtract the writer thread's share itself.
double CpuSeconds(int Who) {
    rusage usage{};
    ::getrusage(Who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Nearest-rank on a sorted copy: the index is Fraction times (n - 1), rounded; for 100 values and
// 0.99 that is lround(98.01) = 98, the 99th smallest.
double Percentile(std::vector<double> Values, double Fraction) {
    std::sort(Values.begin(), Values.end());
    const auto index =
        static_cast<std::size_t>(std::lround(Fraction * static_cast<double>(Values.size() - 1)));
    return Values[std::min(index, Values.size() - 1)];
}

// A pseudo-terminal pair whose master plays the far end.
struct Pty {
    kx::PtyPair pair;
    std::string name;
    // Throws with the opener's error text when no pair can be had; the slave side's name is what
    // TComm opens, and the master stays here as the far end.
    Pty() {
        kx::SystemError failure;
        auto opened = kx::OpenPtyPair(&failure);
        if (!opened) throw std::runtime_error(failure.Text());
        pair = std::move(*opened);
        name = pair.slave_name;
    }
    [[nodiscard]] int master() const { return pair.master.Get(); }
};

void WriteAll(int Fd, const char* Bytes, std::size_t Size) {
    if (!kx::WriteAll(Fd, Bytes, Size)) throw std::runtime_error("write to the far end failed");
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
    kx::test::QueueNoticeTarget target;
    TComm comm(target);
    Clock::time_point received;
    bool got = false;
    // got is cleared before each burst and checked after every PumpOne, so a notice that is not a
    // data event simply leads to another pump.
    comm.OnReceiveData = [&](TObject*, const void*, std::uint16_t) {
        received = Clock::now();
        got = true;
    };
    OpenLikeStation(comm, pty.name);
    const std::string burst = "Please choose the operation:\r\n   1: Load system code to SDRAM\r\n";
    std::vector<double> overheadMs;
    for (int i = 0; i < Bursts; ++i) {
        got = false;
        WriteAll(pty.master(), burst.data(), burst.size());
        // Taken once WriteAll has handed over the last byte, so the delay runs from the end of the
        // burst.
        const auto sent = Clock::now();
        while (!got) {
            // Each wait for a notice is bounded by one second; a burst that produces no data event
            // in that time ends the whole benchmark with an error.
            if (!target.PumpOne(comm, std::chrono::seconds(1)))
                throw std::runtime_error("no data event for a burst");
        }
        const std::chrono::duration<double, std::milli> delay = received - sent;
        // Takes off the 100 ms of silence that closes a chunk, leaving only the link's own
        // overhead.
        overheadMs.push_back(delay.count() - 100.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    comm.ClosePort();
    std::printf("serial_burst_count %d\n", Bursts);
    std::printf("serial_burst_overhead_median_ms %.3f\n", Percentile(overheadMs, 0.5));
    std::printf("serial_burst_overhead_p99_ms %.3f\n", Percentile(overheadMs, 0.99));
}

void Stream() {
    // 64 << 20 = 67,108,864 bytes, exactly 1024 blocks of 64 KiB, so the writer's loop stops right
    // at kTotal and the reader's target is reachable.
    constexpr std::size_t kTotal = 64u << 20;
    Pty pty;
    kx::test::QueueNoticeTarget target;
    TComm comm(target);
    std::size_t received = 0;
    comm.OnReceiveData = [&](TObject*, const void*, std::uint16_t Length) { received += Length; };
    OpenLikeStation(comm, pty.name);

    double writerCpu = 0;
    const double cpuBefore = CpuSeconds(RUSAGE_SELF);
    const auto start = Clock::now();
    std::thread writer([&] {
        std::vector<char> block(std::size_t{64} * 1024);
        // A repeating pattern (i * 31 cut to a char) rather than zeros, so the bytes vary.
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31);
        for (std::size_t sent = 0; sent < kTotal; sent += block.size()) {
            WriteAll(pty.master(), block.data(), block.size());
        }
        timespec cpu{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        // The writer thread's own CPU time, read on that thread after its last write; it is read
        // by the main thread only after join.
        writerCpu = static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) / 1e9;
    });
    while (received < kTotal) {
        if (!target.PumpOne(comm, std::chrono::seconds(1)))
            throw std::runtime_error("the stream stalled");
    }
    // Measured before join, from the writer's start to the last byte counted.
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    writer.join();
    // What is left is the main thread's notice pumping plus the link's receive thread.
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
    // A count given on the command line is raised to at least 2 (a non-number reads as 0 and
    // becomes 2); without one, 100 bursts run.
    const int bursts = argc > 1 ? std::max(2, std::atoi(argv[1])) : 100;
    try {
        // A throw in the burst test skips the stream test too; either failure prints its message
        // and exits with 1.
        BurstDelay(bursts);
        Stream();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kx_serial_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
