// kx_records_bench: how long the user-interface thread is held by the record
// of every unit while the disk is busy.
//
// The program plays the user-interface thread: for each unit it makes the
// calls the window makes (UnitRecorder: Accepted, Received for each console
// chunk, Verdict), timing every call, back to back with no pause between
// units, which is harsher than a bench where a unit takes 45 s. A
// RecordWriter writes the records to a folder on the disk, with its fsyncs,
// while a second process keeps the same disk busy writing 256 KiB and
// calling fsync, over and over. At the end it waits for the writer to finish
// and counts the lines and logs written.
//
//   kx_records_bench [UNITS [FOLDER]]    default 1000 units, a new folder
//                                        kx-records-bench-XXXXXX here
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "records/csv.h"
#include "records/record_files.h"
#include "records/record_writer.h"
#include "records/unit_recorder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The other process: write and fsync until killed; counts its fsyncs.
pid_t StartDiskHammer(const fs::path& folder, std::atomic<long>* fsyncs) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const fs::path file = folder / "hammer.bin";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) ::_exit(1);
    std::vector<char> block(std::size_t{256} * 1024, 'h');
    for (long round = 0;; ++round) {
        // Keep the file at 64 MiB: rewrite it from the start.
        const off_t at = static_cast<off_t>((round % 256) * static_cast<long>(block.size()));
        if (::pwrite(fd, block.data(), block.size(), at) < 0 || ::fsync(fd) != 0) ::_exit(1);
        fsyncs->fetch_add(1, std::memory_order_relaxed);
    }
}

// A unit's console: about 19 KiB in chunks of up to 2048 bytes, every byte
// value among them.
std::vector<std::string> ConsoleChunks(std::mt19937& random) {
    std::vector<std::string> chunks;
    std::uniform_int_distribution<int> size(40, 2048);
    std::uniform_int_distribution<int> byte(0, 255);
    std::size_t total = 0;
    while (total < std::size_t{19} * 1024) {
        std::string chunk(static_cast<std::size_t>(size(random)), '\0');
        for (char& c : chunk) c = static_cast<char>(byte(random));
        total += chunk.size();
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

double Ms(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Times this thread gave the processor up by waiting (a lock, the disk, a
// page) rather than by being preempted.
long VoluntarySwitches() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

double ThreadCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct DropSink : kx::records::RecordSink {
    void UnitAccepted(std::uint64_t, const std::string&, const std::string&) override {}
    void UnitEnded(kx::records::UnitRecord) override {}
};

struct Stats {
    std::vector<double> calls;  // wall time of each call, ms, sorted
    double maxWallMs = 0;
    double maxCpuMs = 0;          // the most CPU time one call took
    double longestCallCpuMs = 0;  // the CPU time of the longest call
    int waitingCalls = 0;         // calls in which the thread waited
    double maxWaitingCallMs = 0;  // the longest of those
};

// Every call the window makes for units back to back, each timed.
Stats RunUnits(kx::records::RecordSink& sink, int units) {
    kx::records::UnitRecorder recorder(sink);
    std::mt19937 random(1);
    Stats stats;
    auto timed = [&](auto&& call) {
        const long switchesBefore = VoluntarySwitches();
        const double cpuBefore = ThreadCpuMs();
        const auto before = Clock::now();
        call();
        const double wall = Ms(Clock::now() - before);
        const double cpu = ThreadCpuMs() - cpuBefore;
        if (VoluntarySwitches() != switchesBefore) {
            ++stats.waitingCalls;
            stats.maxWaitingCallMs = std::max(stats.maxWaitingCallMs, wall);
        }
        if (wall > stats.maxWallMs) {
            stats.maxWallMs = wall;
            stats.longestCallCpuMs = cpu;
        }
        stats.maxCpuMs = std::max(stats.maxCpuMs, cpu);
        stats.calls.push_back(wall);
    };
    for (int unit = 0; unit < units; ++unit) {
        char serial[32];
        // Every tenth unit repeats an earlier serial number.
        std::snprintf(serial, sizeof serial, "KX818V2SN%010d", unit % 10 == 9 ? unit - 5 : unit);
        char wan[32];
        std::snprintf(wan, sizeof wan, "0C:1A:5E:%02X:%02X:%02X", (unit >> 16) & 0xff,
                      (unit >> 8) & 0xff, unit & 0xff);
        const std::vector<std::string> chunks = ConsoleChunks(random);
        timed([&] { recorder.Accepted({"/dev/ttyUSB0", "KX-R818 V2", wan, serial}); });
        for (const std::string& chunk : chunks) timed([&] { recorder.Received(chunk); });
        const bool pass = unit % 7 != 6;
        timed([&] { recorder.Verdict(pass, {}, pass ? "" : "error"); });
    }
    std::sort(stats.calls.begin(), stats.calls.end());
    return stats;
}

}  // namespace

int main(int argc, char** argv) {
    const int units = argc > 1 ? std::atoi(argv[1]) : 1000;
    fs::path folder;
    bool ownFolder = false;
    if (argc > 2) {
        folder = argv[2];
    } else {
        std::string pattern = "kx-records-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) return 2;
        folder = fs::absolute(pattern);
        ownFolder = true;
    }
    if (units <= 0) {
        std::fprintf(stderr, "usage: kx_records_bench [UNITS [FOLDER]]\n");
        return 2;
    }
    fs::create_directories(folder);

    auto* fsyncs = static_cast<std::atomic<long>*>(::mmap(nullptr, sizeof(std::atomic<long>),
                                                          PROT_READ | PROT_WRITE,
                                                          MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (fsyncs == MAP_FAILED) return 2;
    new (fsyncs) std::atomic<long>(0);
    // Forked before any thread of this process starts.
    const pid_t hammer = StartDiskHammer(folder, fsyncs);
    if (hammer < 0) return 2;

    // The same calls twice: first into a sink that only drops the records
    // (what the scheduler of this machine costs the thread anyway), then into
    // the RecordWriter and the disk.
    DropSink drop;
    const Stats baseline = RunUnits(drop, units);
    const auto started = Clock::now();
    {
        // Records the disk refuses are kept in the bench's own folder, not
        // the operator's.
        kx::records::RecordWriter writer(
            folder / "records", [](const std::string&) {}, kx::records::HostName(),
            folder / "unwritten");
        const Stats stats = RunUnits(writer, units);
        const auto queued = Clock::now();
        writer.WaitIdle(std::chrono::hours(1));
        const auto drained = Clock::now();
        std::printf("records_units %d\n", units);
        std::printf("records_ui_calls %zu\n", stats.calls.size());
        std::printf("records_ui_call_median_ms %.4f\n", stats.calls[stats.calls.size() / 2]);
        std::printf("records_ui_call_p99_ms %.4f\n", stats.calls[stats.calls.size() * 99 / 100]);
        std::printf("records_ui_call_max_ms %.3f\n", stats.maxWallMs);
        std::printf("records_ui_call_max_cpu_ms %.3f\n", stats.maxCpuMs);
        std::printf("records_ui_longest_call_cpu_ms %.3f\n", stats.longestCallCpuMs);
        std::printf("records_ui_waiting_calls %d\n", stats.waitingCalls);
        std::printf("records_ui_waiting_call_max_ms %.3f\n", stats.maxWaitingCallMs);
        std::printf("baseline_ui_call_max_ms %.3f\n", baseline.maxWallMs);
        std::printf("records_ui_seconds %.3f\n",
                    std::chrono::duration<double>(queued - started).count());
        std::printf("records_drain_seconds %.3f\n",
                    std::chrono::duration<double>(drained - started).count());
    }
    ::kill(hammer, SIGKILL);
    ::waitpid(hammer, nullptr, 0);
    std::printf("records_hammer_fsyncs %ld\n", fsyncs->load());

    // What reached the disk.
    std::size_t lines = 0;
    std::size_t logs = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder / "records")) {
        if (entry.path().extension() == ".log") ++logs;
        if (entry.path().extension() == ".csv") {
            std::string text;
            kx::records::ReadWholeFile(entry.path(), &text);
            lines += kx::records::ParseCsv(text).rows.size() - 1;
        }
    }
    std::printf("records_lines_written %zu\nrecords_logs_written %zu\n", lines, logs);
    if (ownFolder) fs::remove_all(folder);
    return lines == static_cast<std::size_t>(units) && logs == lines ? 0 : 1;
}
