// TComm on a real COM port under wine: a pseudo-terminal that the prefix
// sees as KX_TEST_COM, with an echoing far end (pty_com_peer.py).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "serial/comm.h"
#include "tests/support/notice_queue.h"

namespace kx {
namespace {

using namespace std::chrono_literals;

const std::string kHangupRequest = "\x04\x04HANGUP\x04\x04";

using QueueTarget = test::QueueNoticeTarget;
using test::kGuard;

std::string TestPort() {
    const char* name = std::getenv("KX_TEST_COM");  // NOLINT(concurrency-mt-unsafe)
    return name != nullptr ? name : "";
}

class CommWin32Test : public ::testing::Test {
  protected:
    void SetUp() override {
        if (TestPort().empty()) GTEST_SKIP() << "KX_TEST_COM names no port";
        comm_.SetCommName(TestPort());
        comm_.SetBaudRate(115200);
        comm_.SetOutx_XonXoffFlow(false);
        comm_.SetInx_XonXoffFlow(false);
        comm_.OnReceiveData = [this](TObject*, const void* Buffer, std::uint16_t Length) {
            chunks_.emplace_back(static_cast<const char*>(Buffer), Length);
        };
        comm_.OnRequestHangup = [this](TObject*) { ++hangups_; };
        comm_.OnSendDataEmpty = [this](TObject*) { ++empties_; };
        comm_.OpenPort();
    }
    void TearDown() override { comm_.ClosePort(); }

    bool Pump(const std::function<bool()>& Done) { return target_.PumpUntil(comm_, Done); }
    void Send(const std::string& Bytes) {
        ASSERT_TRUE(comm_.SendData(Bytes.data(), static_cast<std::uint16_t>(Bytes.size())));
    }
    [[nodiscard]] std::string Received() const {
        std::string all;
        for (const auto& chunk : chunks_) all += chunk;
        return all;
    }

    QueueTarget target_;
    TComm comm_{target_};
    std::vector<std::string> chunks_;
    int hangups_ = 0;
    int empties_ = 0;
};

TEST_F(CommWin32Test, BurstsSeparatedBySilenceGiveOneChunkEach) {
    Send("U-Boot 1.1.3 (");
    std::this_thread::sleep_for(20ms);  // well inside the 100 ms silence
    Send("Dec 12 2024)\r\n");
    ASSERT_TRUE(Pump([&] { return chunks_.size() == 1; }));
    std::this_thread::sleep_for(300ms);
    Send("Please choose the operation: ");
    ASSERT_TRUE(Pump([&] { return chunks_.size() == 2; }));
    target_.PumpFor(comm_, 300ms);
    ASSERT_EQ(chunks_.size(), 2u);
    EXPECT_EQ(chunks_[0], "U-Boot 1.1.3 (Dec 12 2024)\r\n");
    EXPECT_EQ(chunks_[1], "Please choose the operation: ");
    EXPECT_EQ(hangups_, 0);
    EXPECT_GE(empties_, 1);
}

TEST_F(CommWin32Test, LongStreamComesBackWholeInChunksOfAtMost2048) {
    std::string stream(6000, '\0');
    for (std::size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<char>('a' + i % 26);
    Send(stream.substr(0, 3000));
    Send(stream.substr(3000));
    ASSERT_TRUE(Pump([&] { return Received().size() >= stream.size(); }));
    EXPECT_EQ(Received(), stream);
    for (const auto& chunk : chunks_) {
        EXPECT_GE(chunk.size(), 1u);
        EXPECT_LE(chunk.size(), 2048u);
    }
}

TEST_F(CommWin32Test, ZeroBytesComeBackCounted) {
    const std::string bytes("a\0b\0\0c", 6);
    Send(bytes);
    ASSERT_TRUE(Pump([&] { return Received().size() >= bytes.size(); }));
    EXPECT_EQ(Received(), bytes);
}

TEST_F(CommWin32Test, ClosingWithAReadPendingRaisesNoHangupAndReopens) {
    std::this_thread::sleep_for(150ms);
    comm_.ClosePort();
    EXPECT_FALSE(comm_.Connected());
    target_.PumpFor(comm_, 200ms);
    EXPECT_EQ(hangups_, 0);
    comm_.OpenPort();
    Send("again");
    ASSERT_TRUE(Pump([&] { return Received() == "again"; }));
}

TEST_F(CommWin32Test, MissingPortFailsWithTheComponentsMessage) {
    QueueTarget other;
    TComm missing(other);
    missing.SetCommName("COM199");
    try {
        missing.OpenPort();
        FAIL() << "opened a port that does not exist";
    } catch (const ECommsError& error) {
        EXPECT_STREQ(error.what(), "Error opening serial port");
    }
    EXPECT_FALSE(missing.Connected());
}

TEST_F(CommWin32Test, FarEndHangingUpRaisesOneHangup) {
    Send(kHangupRequest);
    ASSERT_TRUE(Pump([&] { return hangups_ == 1; }));
    target_.PumpFor(comm_, 300ms);
    EXPECT_EQ(hangups_, 1);
}

}  // namespace
}  // namespace kx
