// Data both ways over a real pseudo-terminal.
#include <gtest/gtest.h>

#include <numeric>
#include <thread>

#include "tests/serial/serial_test_support.h"

namespace kx {
namespace {

using namespace kx::test;

class CommDataTest : public ::testing::Test {
  protected:
    void SetUp() override {
        log_.Attach(comm_);
        ConfigureLikeStation(comm_, pty_.SlaveName());
        comm_.OpenPort();
    }
    void TearDown() override { comm_.ClosePort(); }

    bool Pump(const std::function<bool()>& Done) { return target_.PumpUntil(comm_, Done); }

    PtyEnds pty_;
    QueueNoticeTarget target_;
    TComm comm_{target_};
    EventLog log_;
};

std::string Pattern(std::size_t Size) {
    std::string bytes(Size, '\0');
    for (std::size_t i = 0; i < Size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

TEST_F(CommDataTest, BurstsSeparatedBySilenceGiveOneEventEach) {
    pty_.Write("U-Boot 1.1.3 (");
    std::this_thread::sleep_for(20ms);  // well inside the 100 ms silence
    pty_.Write("Dec 12 2024)\r\n");
    ASSERT_TRUE(Pump([&] { return log_.Chunks.size() == 1; }));
    std::this_thread::sleep_for(300ms);
    pty_.Write("Please choose the operation: ");
    ASSERT_TRUE(Pump([&] { return log_.Chunks.size() == 2; }));
    target_.PumpFor(comm_, 300ms);
    ASSERT_EQ(log_.Chunks.size(), 2u);
    EXPECT_EQ(log_.Chunks[0], "U-Boot 1.1.3 (Dec 12 2024)\r\n");
    EXPECT_EQ(log_.Chunks[1], "Please choose the operation: ");
    EXPECT_EQ(log_.Hangups, 0);
}

TEST_F(CommDataTest, LongStreamArrivesWholeInChunksOfAtMost2048) {
    const std::string stream = Pattern(5000);
    pty_.Write(stream);
    ASSERT_TRUE(Pump([&] { return log_.Received().size() >= stream.size(); }));
    EXPECT_EQ(log_.Received(), stream);
    std::size_t total = 0;
    for (const auto& chunk : log_.Chunks) {
        EXPECT_GE(chunk.size(), 1u);
        EXPECT_LE(chunk.size(), 2048u);
        total += chunk.size();
    }
    EXPECT_EQ(total, 5000u);
    EXPECT_GE(log_.Chunks.size(), 3u);
}

TEST_F(CommDataTest, ZeroBytesInsideAChunkAreDeliveredAndCounted) {
    const std::string bytes("ab\0cd\0", 6);
    pty_.Write(bytes);
    ASSERT_TRUE(Pump([&] { return !log_.Chunks.empty(); }));
    EXPECT_EQ(log_.Chunks[0], bytes);
    EXPECT_TRUE(log_.TerminatedByZero[0]);
}

TEST_F(CommDataTest, SendDataWritesRequestsWholeInCallOrder) {
    ASSERT_TRUE(Pump([&] { return log_.Empties == 1; }));  // once at start
    std::string first = "setmac 00:11:22:33:44:55\r";
    EXPECT_TRUE(comm_.SendData(first.data(), static_cast<std::uint16_t>(first.size())));
    first.assign(first.size(), '#');  // the copy was taken: reusing the buffer is safe
    EXPECT_TRUE(comm_.SendData("erase 0x50000 0x10000\r", 22));
    EXPECT_TRUE(comm_.SendData("reset\r", 6));
    const std::string expected = "setmac 00:11:22:33:44:55\rerase 0x50000 0x10000\rreset\r";
    EXPECT_EQ(pty_.Read(expected.size()), expected);
    ASSERT_TRUE(Pump([&] { return log_.Empties >= 2; }));
}

TEST_F(CommDataTest, LargeRequestIsContinuedUntilWhole) {
    // Larger than the pty's buffer: the driver takes it in parts.
    const std::string big = Pattern(65535);
    EXPECT_TRUE(comm_.SendData(big.data(), static_cast<std::uint16_t>(big.size())));
    EXPECT_TRUE(comm_.SendData("tail", 4));
    EXPECT_EQ(pty_.Read(big.size() + 4), big + "tail");
}

TEST_F(CommDataTest, SendDataRefusesNothingToSend) {
    EXPECT_FALSE(comm_.SendData("x", 0));
    EXPECT_FALSE(comm_.SendData(nullptr, 3));
    comm_.ClosePort();
    EXPECT_FALSE(comm_.SendData("x", 1));
}

TEST_F(CommDataTest, ClosingWithAReadPendingRaisesNoHangup) {
    pty_.Write("partial");
    ASSERT_TRUE(Pump([&] { return !log_.Chunks.empty(); }));
    pty_.Write("pending");  // closing inside the read's silence window
    comm_.ClosePort();
    target_.PumpFor(comm_, 200ms);
    EXPECT_EQ(log_.Hangups, 0);
    EXPECT_FALSE(comm_.Connected());
}

TEST_F(CommDataTest, ClosingAbandonsAWriteInProgress) {
    // Nobody reads the far end, so the write waits for room until the close.
    const std::string big = Pattern(65535);
    EXPECT_TRUE(comm_.SendData(big.data(), static_cast<std::uint16_t>(big.size())));
    EXPECT_TRUE(comm_.SendData(big.data(), static_cast<std::uint16_t>(big.size())));
    std::this_thread::sleep_for(50ms);
    comm_.ClosePort();
    EXPECT_FALSE(comm_.Connected());
    EXPECT_LT(pty_.Read(2 * big.size(), 200ms).size(), 2 * big.size());
    target_.PumpFor(comm_, 100ms);
    EXPECT_EQ(log_.Hangups, 0);
}

TEST_F(CommDataTest, FarEndHangingUpRaisesOneHangup) {
    pty_.CloseMaster();
    ASSERT_TRUE(Pump([&] { return log_.Hangups == 1; }));
    target_.PumpFor(comm_, 300ms);
    EXPECT_EQ(log_.Hangups, 1);
    EXPECT_TRUE(comm_.Connected());  // closing is the owner's decision
}

TEST_F(CommDataTest, ChunkReadBeforeCloseIsDeliveredAfterIt) {
    ASSERT_TRUE(Pump([&] { return log_.Empties == 1; }));
    pty_.Write("last words");
    ASSERT_TRUE(WaitFor([&] { return target_.Pending() > 0; }));  // the chunk is posted
    comm_.ClosePort();
    ASSERT_TRUE(Pump([&] { return !log_.Chunks.empty(); }));
    EXPECT_EQ(log_.Chunks[0], "last words");
}

TEST(CommReopenTest, ReopenLeavesNoDescriptorOrThreadBehind) {
    PtyEnds pty;
    QueueNoticeTarget target;
    TComm comm(target);
    EventLog log;
    log.Attach(comm);
    ConfigureLikeStation(comm, pty.SlaveName());
    // One cycle first: a sanitizer's runtime starts a thread of its own with
    // the first thread of the process, and keeps it.
    comm.OpenPort();
    comm.ClosePort();
    target.PumpFor(comm, 10ms);
    const auto fds = CountEntries("/proc/self/fd");
    const auto tasks = CountEntries("/proc/self/task");
    for (int round = 0; round < 200; ++round) {
        comm.OpenPort();
        if (round % 50 == 0) {
            pty.Write("ping");
            ASSERT_TRUE(target.PumpUntil(comm, [&] { return log.Received() == "ping"; }));
            log.Chunks.clear();
        }
        comm.ClosePort();
    }
    target.PumpFor(comm, 50ms);
    EXPECT_EQ(CountEntries("/proc/self/fd"), fds);
    EXPECT_EQ(CountEntries("/proc/self/task"), tasks);
    EXPECT_EQ(log.Hangups, 0);
}

}  // namespace
}  // namespace kx
