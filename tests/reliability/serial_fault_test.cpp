// The serial link under faults, on real pseudo-terminals: a close while a
// mebibyte waits to be written to a far end that does not read, and the far
// end vanishing while console text flows, followed by a close and a reopen on
// a fresh port. Each leaves no descriptor or thread behind.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/serial/serial_test_support.h"

namespace kx {
namespace {

using namespace kx::test;

constexpr std::size_t kMebibyte = std::size_t{1} << 20;
constexpr std::uint16_t kLargestRequest = 65535;

// A process-wide baseline: one open and close first, because a sanitizer's
// runtime starts a thread of its own with the first thread of the process.
struct Baseline {
    std::size_t fds;
    std::size_t tasks;
};

Baseline TakeBaseline(TComm& Comm, QueueNoticeTarget& Target) {
    Comm.OpenPort();
    Comm.ClosePort();
    Target.PumpFor(Comm, 10ms);
    return {CountEntries("/proc/self/fd"), CountEntries("/proc/self/task")};
}

// Queues Size bytes in requests of at most 65535 bytes.
void QueueBytes(TComm& Comm, std::size_t Size) {
    const std::string block(kLargestRequest, 'x');
    for (std::size_t queued = 0; queued < Size;) {
        const auto length =
            static_cast<std::uint16_t>(std::min<std::size_t>(block.size(), Size - queued));
        ASSERT_TRUE(Comm.SendData(block.data(), length));
        queued += length;
    }
}

TEST(SerialFaultTest, CloseDuringAMebibyteWriteReturnsAndLeavesNothingBehind) {
    PtyEnds pty;
    QueueNoticeTarget target;
    TComm comm(target);
    EventLog log;
    log.Attach(comm);
    ConfigureLikeStation(comm, pty.SlaveName());
    const Baseline before = TakeBaseline(comm, target);

    for (int round = 0; round < 3; ++round) {
        comm.OpenPort();
        QueueBytes(comm, kMebibyte);
        // The far end never reads: the first request fills the pty's buffer
        // and the transmit thread waits for room. The close must not wait
        // for the rest (if it did, the test would hang here).
        std::this_thread::sleep_for(50ms);
        comm.ClosePort();
        EXPECT_FALSE(comm.Connected());
        EXPECT_FALSE(comm.SendData("x", 1));
    }
    target.PumpFor(comm, 100ms);
    EXPECT_EQ(log.Hangups, 0);
    EXPECT_EQ(CountEntries("/proc/self/fd"), before.fds);
    EXPECT_EQ(CountEntries("/proc/self/task"), before.tasks);
}

// The far end vanishes while it prints; Writing says whether the station is
// also sending at that moment.
class FarEndVanishesTest : public ::testing::TestWithParam<bool> {};

TEST_P(FarEndVanishesTest, OneHangupPerThreadThenCloseAndReopenWork) {
    const bool writing = GetParam();
    QueueNoticeTarget target;
    TComm comm(target);
    EventLog log;
    log.Attach(comm);
    {
        PtyEnds scratch;
        ConfigureLikeStation(comm, scratch.SlaveName());
        (void)TakeBaseline(comm, target);
    }
    const Baseline before{CountEntries("/proc/self/fd"), CountEntries("/proc/self/task")};

    auto pty = std::make_unique<PtyEnds>();
    ConfigureLikeStation(comm, pty->SlaveName());
    comm.OpenPort();
    // The router prints without pause from a thread of its own.
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> printed{0};
    std::thread router([&] {
        const std::string line = "Loading: ################################################\r\n";
        while (!stop) {
            pty->Write(line);
            printed += line.size();
        }
    });
    ASSERT_TRUE(target.PumpUntil(comm, [&] { return log.Received().size() > 4096; }));
    if (writing) QueueBytes(comm, kMebibyte);
    stop = true;
    router.join();
    pty->CloseMaster();  // the adapter is pulled mid-stream

    ASSERT_TRUE(target.PumpUntil(comm, [&] { return log.Hangups >= 1; }));
    target.PumpFor(comm, 300ms);
    // The receive thread fails once; the transmit thread fails too only when
    // it was writing. Neither repeats.
    EXPECT_GE(log.Hangups, 1);
    EXPECT_LE(log.Hangups, writing ? 2 : 1);
    EXPECT_LE(log.Received().size(), printed.load());
    EXPECT_TRUE(comm.Connected());  // closing is the owner's decision
    comm.ClosePort();
    EXPECT_FALSE(comm.Connected());

    // The operator plugs the adapter back in: a fresh pty, the same component.
    pty = std::make_unique<PtyEnds>();
    ConfigureLikeStation(comm, pty->SlaveName());
    comm.OpenPort();
    log.Chunks.clear();
    const int hangups = log.Hangups;
    pty->Write("Please choose the operation: ");
    ASSERT_TRUE(
        target.PumpUntil(comm, [&] { return log.Received() == "Please choose the operation: "; }));
    ASSERT_TRUE(comm.SendData("9", 1));
    EXPECT_EQ(pty->Read(1), "9");
    comm.ClosePort();
    pty.reset();
    target.PumpFor(comm, 100ms);
    EXPECT_EQ(log.Hangups, hangups);
    EXPECT_EQ(CountEntries("/proc/self/fd"), before.fds);
    EXPECT_EQ(CountEntries("/proc/self/task"), before.tasks);
}

INSTANTIATE_TEST_SUITE_P(Sending, FarEndVanishesTest, ::testing::Values(false, true),
                         [](const auto& info) {
                             return info.param ? "WhileWriting" : "WhileIdle";
                         });

}  // namespace
}  // namespace kx
