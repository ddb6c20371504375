// The 8 s waits before the replies of rows 4 and 12 through the real window
// and serial link: the reply never leaves before the wait is over, even when
// the window's timer fires early, and closing the port ends the wait with
// nothing sent on the next connection.
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>

#include "tests/console/console_test_support.h"

namespace kx::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kUbootPrompt = "\r\nInput Uboot filename:(uboot.bin) ";
const std::string kMenuPrompt = "\r\nPlease choose the operation: \r\n";

class ReplyWaitTest : public WindowTest {
  protected:
    // Opens the port and has the station see the prompt of row 4.
    void StartWait() {
        OpenPort(router.SlavePath());
        form->session().state().StepIndex = 4;
        written = Clock::now();
        router.Write(kUbootPrompt);
        ASSERT_TRUE(WaitForEvents([&] { return form->session().ReplyDelayPending(); }));
    }

    PseudoTerminal router;
    Clock::time_point written;
};

TEST_F(ReplyWaitTest, ReplyLeavesNoSoonerThanTheWaitEvenWhenTheTimerFiresEarly) {
    StartWait();
    // What a coarse timer may do: fire well before its interval is up.
    ASSERT_TRUE(QMetaObject::invokeMethod(form->ReplyDelayTimer, "timeout"));
    const std::string sent = router.ReadUntil("zxrouter.img\r", 20s);
    const auto took = Clock::now() - written;
    ASSERT_EQ(sent, "zxrouter.img\r");
    // The prompt is seen after 100 ms of silence; the reply waits 8 s from there.
    EXPECT_GE(took, 8100ms);
    EXPECT_EQ(form->session().state().StepIndex, 5);
}

TEST_F(ReplyWaitTest, ClosingThePortEndsTheWaitWithNothingSent) {
    StartWait();
    router.Write(kMenuPrompt);  // held while the reply waits
    router.ReadFor(500ms);
    QTest::mouseClick(form->BTN_OPENCOM, Qt::LeftButton);
    EXPECT_FALSE(form->Comm1.Connected());
    EXPECT_FALSE(form->session().ReplyDelayPending());
    EXPECT_FALSE(form->ReplyDelayTimer->isActive());
    EXPECT_EQ(form->session().state().StepIndex, 4);

    OpenPort(router.SlavePath());
    EXPECT_EQ(form->session().state().StepIndex, 0);
    // Past the end of the old wait: neither the held reply nor an answer to
    // the held chunk reaches the new connection, and the log stays empty.
    EXPECT_EQ(router.ReadFor(std::chrono::milliseconds(9000)), "");
    EXPECT_TRUE(form->Memo_FEEDBACK->toPlainText().isEmpty());
    EXPECT_EQ(form->session().state().StepIndex, 0);

    // The new connection's own text is answered from row 0.
    router.Write(kMenuPrompt);
    EXPECT_EQ(router.ReadUntil("9", 10s), "9");
}

}  // namespace
}  // namespace kx::test
