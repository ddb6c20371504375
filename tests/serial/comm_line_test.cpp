// What a pseudo-terminal cannot produce, through a fake device over one:
// line errors, carrier and ring changes, partial and failing writes, refused
// settings, and notices that cannot be posted.
#include <gtest/gtest.h>

#include "tests/serial/serial_test_support.h"

namespace kx {
namespace {

using namespace kx::test;

class CommLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        log_.Attach(comm_);
        ConfigureLikeStation(comm_, pty_.SlaveName());
    }
    void TearDown() override { comm_.ClosePort(); }

    bool Pump(const std::function<bool()>& Done) { return target_.PumpUntil(comm_, Done); }

    PtyEnds pty_;
    std::shared_ptr<FakeSystem> system_ = std::make_shared<FakeSystem>();
    FakeControl& control_ = *system_->Control;
    QueueNoticeTarget target_;
    TComm comm_{target_, system_};
    EventLog log_;
};

struct LineRow {
    const char* name;
    std::function<void(kx::LineCounters&)> change;
    std::vector<std::string> order;
    std::vector<std::uint32_t> errors;
    std::vector<std::uint32_t> modem;
};

void PrintTo(const LineRow& Row, std::ostream* Out) {
    *Out << Row.name;
}

class CommLineEventTest : public CommLineTest, public ::testing::WithParamInterface<LineRow> {};

TEST_P(CommLineEventTest, CountersBecomeEvents) {
    comm_.OpenPort();
    ASSERT_TRUE(Pump([&] { return log_.Empties == 1; }));
    // Change the counters only after the thread has taken its starting point.
    ASSERT_TRUE(WaitFor([&] {
        const std::scoped_lock lock(control_.Mutex);
        return control_.LineCounterReads > 0;
    }));
    control_.Change(GetParam().change);
    ASSERT_TRUE(Pump([&] { return log_.Order.size() == 1 + GetParam().order.size(); }));
    target_.PumpFor(comm_, 150ms);
    std::vector<std::string> expected{"empty"};
    expected.insert(expected.end(), GetParam().order.begin(), GetParam().order.end());
    EXPECT_EQ(log_.Order, expected);
    EXPECT_EQ(log_.Errors, GetParam().errors);
    EXPECT_EQ(log_.Modem, GetParam().modem);
    // Reception goes on.
    pty_.Write("after");
    EXPECT_TRUE(Pump([&] { return log_.Received() == "after"; }));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CommLineEventTest,
    ::testing::Values(
        LineRow{"Carrier", [](kx::LineCounters& c) { ++c.carrier_changes; }, {"modem"}, {}, {8}},
        LineRow{"Ring", [](kx::LineCounters& c) { ++c.rings; }, {"modem"}, {}, {4}},
        LineRow{"CarrierAndRing",
                [](kx::LineCounters& c) {
                    ++c.carrier_changes;
                    ++c.rings;
                },
                {"modem"},
                {},
                {12}},
        LineRow{"Frame", [](kx::LineCounters& c) { ++c.frame; }, {"error"}, {CE_FRAME}, {}},
        LineRow{"AllErrors",
                [](kx::LineCounters& c) {
                    ++c.frame;
                    c.overrun += 3;
                    ++c.parity;
                    ++c.breaks;
                    ++c.buffer_overrun;
                },
                {"error"},
                {CE_FRAME | CE_OVERRUN | CE_RXPARITY | CE_BREAK | CE_RXOVER},
                {}},
        LineRow{"ErrorBeforeModemEvent",
                [](kx::LineCounters& c) {
                    ++c.parity;
                    ++c.carrier_changes;
                },
                {"error", "modem"},
                {CE_RXPARITY},
                {8}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommLineTest, DeviceWithoutLineCountersIsNotAFailure) {
    control_.LineEvents = false;
    comm_.OpenPort();
    pty_.Write("plain pty");
    ASSERT_TRUE(Pump([&] { return log_.Received() == "plain pty"; }));
    EXPECT_EQ(log_.Hangups, 0);
}

TEST_F(CommLineTest, PartialWritesAreContinuedRequestByRequest) {
    control_.MaxWrite = 3;
    comm_.OpenPort();
    EXPECT_TRUE(comm_.SendData("0123456789", 10));
    EXPECT_TRUE(comm_.SendData("abcdefg", 7));
    EXPECT_TRUE(comm_.SendData("XY", 2));
    EXPECT_EQ(pty_.Read(19), "0123456789abcdefgXY");
    // The fake records a write's size after the bytes reached the pty, so the
    // last entry may land just after the read above.
    const std::vector<std::size_t> sizes{3, 3, 3, 1, 3, 3, 1, 2};
    ASSERT_TRUE(WaitFor([&] {
        const std::scoped_lock lock(control_.Mutex);
        return control_.WriteSizes.size() >= sizes.size();
    }));
    const std::scoped_lock lock(control_.Mutex);
    EXPECT_EQ(control_.WriteSizes, sizes);
}

TEST_F(CommLineTest, WriteFailureRaisesHangupAndLaterSendsAreRefused) {
    comm_.OpenPort();
    control_.Change([&](kx::LineCounters&) { control_.FailWrites = true; });
    EXPECT_TRUE(comm_.SendData("doomed", 6));
    ASSERT_TRUE(Pump([&] { return log_.Hangups == 1; }));
    // The transmit thread ends right after its notice.
    ASSERT_TRUE(WaitFor([&] { return !comm_.SendData("x", 1); }));
    EXPECT_FALSE(comm_.SendData("again", 5));
    EXPECT_TRUE(comm_.Connected());
    target_.PumpFor(comm_, 100ms);
    EXPECT_EQ(log_.Hangups, 1);
    comm_.ClosePort();
    // A fresh open has a fresh transmit thread.
    control_.Change([&](kx::LineCounters&) { control_.FailWrites = false; });
    comm_.OpenPort();
    EXPECT_TRUE(comm_.SendData("ok", 2));
    EXPECT_EQ(pty_.Read(2), "ok");
}

TEST_F(CommLineTest, RefusedSettingsAreIgnored) {
    control_.RefuseSettings = true;
    comm_.OpenPort();
    EXPECT_TRUE(comm_.Connected());
    comm_.SetBaudRate(57600);
    {
        const std::scoped_lock lock(control_.Mutex);
        EXPECT_EQ(control_.AppliedSettings.size(), 2u);
        EXPECT_EQ(control_.AppliedTimeouts.size(), 1u);
    }
    EXPECT_EQ(comm_.BaudRate(), 57600u);  // the property keeps what was asked
    // The port keeps the line discipline it had, here a terminal's line editing.
    pty_.Write("still works\n");
    EXPECT_TRUE(Pump([&] { return log_.Received() == "still works\n"; }));
}

TEST_F(CommLineTest, NoticeThatCannotBePostedEndsReceptionWithHangup) {
    target_.RefuseNotice(TNoticeKind::ReceiveDataNotice);
    comm_.OpenPort();
    pty_.Write("lost");
    ASSERT_TRUE(Pump([&] { return log_.Hangups == 1; }));
    target_.RefuseNotice(std::nullopt);
    pty_.Write("not read any more");
    target_.PumpFor(comm_, 300ms);
    EXPECT_TRUE(log_.Chunks.empty());
    EXPECT_EQ(log_.Hangups, 1);
}

TEST_F(CommLineTest, ReceivedCopyIsReleasedWithoutAHandler) {
    comm_.OnReceiveData = nullptr;  // AddressSanitizer reports the copy if it leaks
    comm_.OpenPort();
    pty_.Write("nobody listens");
    ASSERT_TRUE(Pump([&] { return log_.Empties == 1 && target_.Pending() == 0; }));
    target_.PumpFor(comm_, 300ms);
    EXPECT_EQ(log_.Hangups, 0);
}

}  // namespace
}  // namespace kx
