// Opening and closing: the messages, the state after each failure, exclusive
// use of the port, restored settings and the change rule.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <termios.h>

#include <cstdio>
#include <fstream>
#include <system_error>

#include "tests/serial/serial_test_support.h"

namespace kx {
namespace {

using namespace kx::test;

std::string OpenError(TComm& Comm) {
    try {
        Comm.OpenPort();
    } catch (const ECommsError& error) {
        return error.what();
    }
    return "";
}

// The component is closed and holds nothing: no descriptor, no thread.
void ExpectClosedAndClean(TComm& Comm, std::size_t Fds, std::size_t Tasks) {
    EXPECT_FALSE(Comm.Connected());
    const char byte = 'x';
    EXPECT_FALSE(Comm.SendData(&byte, 1));
    EXPECT_EQ(CountEntries("/proc/self/fd"), Fds);
    EXPECT_EQ(CountEntries("/proc/self/task"), Tasks);
}

TEST(CommOpenTest, DefaultsOfTheConstructor) {
    QueueNoticeTarget target;
    TComm comm(target);
    EXPECT_EQ(comm.CommName(), "COM2");
    EXPECT_EQ(comm.BaudRate(), 9600u);
    EXPECT_FALSE(comm.ParityCheck());
    EXPECT_FALSE(comm.Outx_CtsFlow());
    EXPECT_FALSE(comm.Outx_DsrFlow());
    EXPECT_EQ(comm.DtrControl(), TDtrControl::DtrEnable);
    EXPECT_FALSE(comm.DsrSensitivity());
    EXPECT_TRUE(comm.TxContinueOnXoff());
    EXPECT_TRUE(comm.Outx_XonXoffFlow());
    EXPECT_TRUE(comm.Inx_XonXoffFlow());
    EXPECT_FALSE(comm.ReplaceWhenParityError());
    EXPECT_FALSE(comm.IgnoreNullChar());
    EXPECT_EQ(comm.RtsControl(), TRtsControl::RtsEnable);
    EXPECT_EQ(comm.XonLimit(), 500);
    EXPECT_EQ(comm.XoffLimit(), 500);
    EXPECT_EQ(comm.ByteSize(), TByteSize::_8);
    EXPECT_EQ(comm.Parity(), TParity::None);
    EXPECT_EQ(comm.StopBits(), TStopBits::_1);
    EXPECT_EQ(comm.XonChar(), 17);
    EXPECT_EQ(comm.XoffChar(), 19);
    EXPECT_EQ(comm.ReplacedChar(), 0);
    EXPECT_EQ(comm.ReadIntervalTimeout(), 100u);
    EXPECT_EQ(comm.ReadTotalTimeoutMultiplier(), 0u);
    EXPECT_EQ(comm.ReadTotalTimeoutConstant(), 0u);
    EXPECT_EQ(comm.WriteTotalTimeoutMultiplier(), 0u);
    EXPECT_EQ(comm.WriteTotalTimeoutConstant(), 0u);
    EXPECT_FALSE(comm.Connected());
    EXPECT_EQ(static_cast<int>(TRtsControl::RtsTransmissionAvailable), 3);
    EXPECT_EQ(static_cast<int>(TParity::Space), 4);
}

TEST(CommOpenTest, FailuresOfTheDeviceLeaveTheComponentClosed) {
    PtyEnds pty;
    char regular[] = "/tmp/kx-serial-file-XXXXXX";
    const int file = ::mkstemp(regular);
    ASSERT_GE(file, 0);
    ::close(file);
    const struct {
        std::string name;
        const char* message;
    } rows[] = {
        {"/nonexistent/ttyUSB9", "Error opening serial port"},
        {"", "Error opening serial port"},
        {regular, "File handle is not a comm handle "},
        {"/dev/null", "Cannot setup comm buffer"},
    };
    QueueNoticeTarget target;
    TComm comm(target);
    const auto fds = CountEntries("/proc/self/fd");
    const auto tasks = CountEntries("/proc/self/task");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        comm.SetCommName(row.name);
        EXPECT_EQ(OpenError(comm), row.message);
        ExpectClosedAndClean(comm, fds, tasks);
        // Failing again the same way shows that nothing stayed locked.
        EXPECT_EQ(OpenError(comm), row.message);
    }
    // The component opens a good port afterwards.
    comm.SetCommName(pty.SlaveName());
    EXPECT_EQ(OpenError(comm), "");
    EXPECT_TRUE(comm.Connected());
    comm.ClosePort();
    // The regular file was not left locked.
    const int again = ::open(regular, O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(::flock(again, LOCK_EX | LOCK_NB), 0);
    ::close(again);
    std::remove(regular);
}

// The fixed message stays as it is; what the system said comes with it.
TEST(CommOpenTest, TheSystemsReasonComesWithTheFixedMessage) {
    PtyEnds pty;
    // Another holder of the port's lock, as a second station would be.
    const int held = ::open(pty.SlaveName().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const struct {
        std::string name;
        const char* message;
        std::errc reason;
    } rows[] = {
        {"/nonexistent/ttyUSB9", "Error opening serial port", std::errc::no_such_file_or_directory},
        {pty.SlaveName(), "Error opening serial port", std::errc::resource_unavailable_try_again},
        // Not /dev/null: the case above takes that device's lock, and CTest
        // may run the two at once.
        {"/dev/zero", "Cannot setup comm buffer", std::errc::inappropriate_io_control_operation},
    };
    QueueNoticeTarget target;
    TComm comm(target);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        comm.SetCommName(row.name);
        try {
            comm.OpenPort();
            ADD_FAILURE() << "the port opened";
        } catch (const ECommsError& error) {
            EXPECT_STREQ(error.what(), row.message);
            EXPECT_EQ(error.code(), std::make_error_code(row.reason)) << error.code().message();
        }
        EXPECT_FALSE(comm.Connected());
    }
    ::close(held);
}

TEST(CommOpenTest, FailuresOfEventsAndThreadsLeaveTheComponentClosed) {
    const struct {
        const char* name;
        int failEvent;
        int failThread;
        const char* message;
    } rows[] = {
        {"StopEvent", 1, 0, "Unable to create event"},
        {"ReadThread", 0, 1, "Unable to create read thread"},
        {"WriteThread", 0, 2, "Unable to create write thread"},
        {"WriteQueue", 2, 0, "Unable to create write thread"},
    };
    PtyEnds pty;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto system = std::make_shared<FakeSystem>();
        system->FailEvent = row.failEvent;
        system->FailThread = row.failThread;
        QueueNoticeTarget target;
        TComm comm(target, system);
        comm.SetCommName(pty.SlaveName());
        const auto fds = CountEntries("/proc/self/fd");
        const auto tasks = CountEntries("/proc/self/task");
        EXPECT_EQ(OpenError(comm), row.message);
        ExpectClosedAndClean(comm, fds, tasks);
        // The receive thread, when it was created, was released without running.
        EXPECT_EQ(system->Control->LineCounterReads, 0);
        EXPECT_EQ(target.Pending(), 0u);
        // The port is free again.
        QueueNoticeTarget other;
        TComm next(other);
        next.SetCommName(pty.SlaveName());
        EXPECT_EQ(OpenError(next), "");
        next.ClosePort();
    }
}

TEST(CommOpenTest, OpenTwiceKeepsThePortWorking) {
    PtyEnds pty;
    QueueNoticeTarget target;
    TComm comm(target);
    EventLog log;
    log.Attach(comm);
    comm.SetCommName(pty.SlaveName());
    comm.OpenPort();
    comm.SetCommName("/nonexistent");
    EXPECT_EQ(OpenError(comm), "This serial port already opened");
    EXPECT_TRUE(comm.Connected());
    pty.Write("still here");
    EXPECT_TRUE(target.PumpUntil(comm, [&] { return log.Received() == "still here"; }));
    comm.ClosePort();
    comm.ClosePort();  // harmless
    EXPECT_FALSE(comm.Connected());
}

TEST(CommOpenTest, PortIsExclusiveUntilClosed) {
    PtyEnds pty;
    QueueNoticeTarget target;
    TComm first(target);
    TComm second(target);
    first.SetCommName(pty.SlaveName());
    second.SetCommName(pty.SlaveName());
    first.OpenPort();
    EXPECT_EQ(OpenError(second), "Error opening serial port");
    EXPECT_FALSE(second.Connected());
    // Another program that takes the usual lock is kept out too.
    const int other = ::open(pty.SlaveName().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (other >= 0) {
        EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
        ::close(other);
    }
    first.ClosePort();
    EXPECT_EQ(OpenError(second), "");
    second.ClosePort();
}

TEST(CommOpenTest, ClosingRestoresTheOriginalSettings) {
    PtyEnds pty;
    termios before{};
    ASSERT_EQ(::tcgetattr(pty.Slave(), &before), 0);
    QueueNoticeTarget target;
    TComm comm(target);
    comm.SetCommName(pty.SlaveName());
    comm.SetBaudRate(115200);
    comm.OpenPort();
    termios open{};
    ASSERT_EQ(::tcgetattr(pty.Slave(), &open), 0);
    EXPECT_EQ(open.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(cfgetospeed(&open), B115200);
    EXPECT_EQ(open.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    comm.ClosePort();
    termios after{};
    ASSERT_EQ(::tcgetattr(pty.Slave(), &after), 0);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
}

using Counts = std::pair<std::size_t, std::size_t>;

// The change rule and the direct store, seen through what reaches the device.
TEST(CommOpenTest, ChangeRuleAppliesWholeGroupsWhileOpen) {
    PtyEnds pty;
    auto system = std::make_shared<FakeSystem>();
    auto& control = *system->Control;
    QueueNoticeTarget target;
    TComm comm(target, system);
    comm.SetCommName(pty.SlaveName());
    comm.SetBaudRate(19200);  // closed: only stored
    comm.SetReadIntervalTimeout(50);
    EXPECT_TRUE(control.AppliedSettings.empty());
    comm.OpenPort();
    const auto applied = [&] {
        const std::scoped_lock lock(control.Mutex);
        return Counts(control.AppliedSettings.size(), control.AppliedTimeouts.size());
    };
    EXPECT_EQ(applied(), Counts(1, 1));
    EXPECT_EQ(control.AppliedSettings.back().BaudRate, 19200u);
    EXPECT_EQ(control.AppliedTimeouts.back().ReadIntervalTimeout, 50u);

    comm.SetBaudRate(19200);  // the value held: nothing happens
    comm.SetReadIntervalTimeout(50);
    EXPECT_EQ(applied(), Counts(1, 1));

    comm.SetParity(TParity::Even);  // direct store: nothing reaches the port yet
    comm.SetCommName("/elsewhere");
    EXPECT_EQ(applied(), Counts(1, 1));

    comm.SetStopBits(TStopBits::_2);  // applies the whole group, the new parity with it
    EXPECT_EQ(applied(), Counts(2, 1));
    EXPECT_EQ(control.AppliedSettings.back().Parity, TParity::Even);
    EXPECT_EQ(control.AppliedSettings.back().StopBits, TStopBits::_2);
    EXPECT_EQ(control.AppliedSettings.back().BaudRate, 19200u);

    comm.SetWriteTotalTimeoutConstant(7);
    EXPECT_EQ(applied(), Counts(2, 2));
    EXPECT_EQ(control.AppliedTimeouts.back(), (kx::CommTimeouts{50, 0, 0, 0, 7}));
    comm.ClosePort();
}

}  // namespace
}  // namespace kx
