// Faults in the middle of a unit's run, with the real parts: the unit's end
// of the port vanishing, the unit power-cycled, the window closed during the
// station's 8 s wait before a reply, the companion gone for a load.
#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "console/status_bar.h"
#include "tests/e2e/e2e_support.h"

namespace kx::test {
namespace {

const std::string kMacScanned = "00a0c91e6b2f";
const std::string kMac = "00:A0:C9:1E:6B:2F";
const std::string kSn = "KX818V2SN0000012345";

using FaultRunsTest = EndToEndTest;

// Runs the unit to its row 4 wait: the boot loader asks for its file name and
// the station holds the answer for 8 s.
void RunToTheFirstWait(TForm_zelkor& form, const UnitSimProcess& unit) {
    unit.PowerCycle();
    ASSERT_TRUE(WaitForEvents([&] { return form.session().ReplyDelayPending(); }, kStepGuard))
        << form.Memo_FEEDBACK->toPlainText().toStdString();
    ASSERT_EQ(form.session().state().StepIndex, 4);
}

// The companion dies while the station holds its last address reply, so the
// firmware load gets no answer: the unit gives up and shows its menu again,
// and the station, its replies all sent, waits for a boot that never comes
// (no verdict, nothing more sent). With the companion started again on its
// port, a reset, a new scan and a power-cycle bring the unit to PASS.
TEST_F(FaultRunsTest, CompanionGoneForTheFirmwareLoadThenRestarted) {
    const auto unit = StartUnit("bench-unit");
    ASSERT_FALSE(HasFailure());
    OpenUnitPort(*unit);
    Scan(kMacScanned, kSn);
    unit->PowerCycle();
    ASSERT_TRUE(WaitForEvents(
        [&] {
            return form->session().state().StepIndex == 12 && form->session().ReplyDelayPending();
        },
        kUnitGuard))
        << form->Memo_FEEDBACK->toPlainText().toStdString();
    const std::uint16_t port = companion->port();
    companion->Kill();

    ASSERT_TRUE(WaitForEvents(
        [&] {
            return !unit->Events(kx::sim::EventType::kFetch).empty() &&
                   !unit->Events(kx::sim::EventType::kFetch).back().value("ok").toBool();
        },
        kStepGuard));
    WaitForEvents([] { return false; }, 2s);
    EXPECT_EQ(form->session().state().StepIndex, 14);
    EXPECT_EQ(form->Label_info->text(), "WAITING");
    EXPECT_EQ(unit->Inputs().size(), 14u);
    EXPECT_TRUE(
        unit->Record().value("power_ons").toArray().at(0).toObject().value("firmware").isNull());

    companion = std::make_unique<Companion>(served, temp->path(), port);
    ASSERT_TRUE(companion->ready()) << companion->Log();
    QTest::mouseClick(form->Button_reset, Qt::LeftButton);
    Scan(kMacScanned, kSn);
    unit->PowerCycle();
    ASSERT_TRUE(WaitForVerdict("PASS")) << form->Memo_FEEDBACK->toPlainText().toStdString();
    EXPECT_EQ(form->StatusBar1->Panel(1).Text, "pass: 1");
    EXPECT_EQ(form->StatusBar1->Panel(2).Text, "fail: 0");
    ExpectImagesWritten(*unit, 2);
    ExpectOnlyScriptReplies(*unit, {SetmacLine(kMac, kSn)});
}

TEST_F(FaultRunsTest, FarEndVanishingMidRunLeavesTheStationWorking) {
    const auto first = StartUnit("bench-a");
    ASSERT_FALSE(HasFailure());
    OpenUnitPort(*first);
    Scan(kMacScanned, kSn);
    RunToTheFirstWait(*form, *first);
    first->Kill();

    // The held file name goes out to nobody; the row counts as answered and the
    // station waits for a prompt that will not come, its clock ticking.
    ASSERT_TRUE(WaitForEvents([&] { return form->session().state().StepIndex == 5; }, kStepGuard));
    const double clock = form->session().state().ElapsedTime;
    ASSERT_TRUE(
        WaitForEvents([&] { return form->session().state().ElapsedTime > clock; }, kStepGuard));
    ExpectOnlyScriptReplies(*first, {});

    QTest::mouseClick(form->BTN_OPENCOM, Qt::LeftButton);
    EXPECT_EQ(form->BTN_OPENCOM->text(), QString::fromUtf8("打开串口"));
    EXPECT_FALSE(form->Comm1.Connected());

    const auto second = StartUnit("bench-b");
    ASSERT_FALSE(HasFailure());
    OpenUnitPort(*second);
    Scan(kMacScanned, kSn);
    second->PowerCycle();
    ASSERT_TRUE(WaitForVerdict("PASS")) << form->Memo_FEEDBACK->toPlainText().toStdString();
    EXPECT_EQ(form->StatusBar1->Panel(1).Text, "pass: 1");
    ExpectImagesWritten(*second, 1);
    ExpectOnlyScriptReplies(*second, {SetmacLine(kMac, kSn)});
    EXPECT_EQ(second->Inputs().size(), 14u);
}

// Power is cut right after the station answered the menu. The unit comes back
// at its menu, which is not the prompt the station waits for: the run stalls,
// nothing wrong is sent, and the operator's reset and new scan recover.
TEST_F(FaultRunsTest, PowerCycleMidDialogueStallsUntilResetAndRescan) {
    const auto unit = StartUnit("bench-unit");
    ASSERT_FALSE(HasFailure());
    OpenUnitPort(*unit);
    Scan(kMacScanned, kSn);
    unit->PowerCycle();
    ASSERT_TRUE(WaitForEvents([&] { return form->session().state().StepIndex >= 1; }, kStepGuard));
    // No event is handled between the look and the signal, so the unit takes
    // no further reply before it goes off: the station can answer at most
    // one prompt still on its way.
    const int rowAtCut = form->session().state().StepIndex;
    unit->PowerCycle();

    ASSERT_TRUE(WaitForEvents(
        [&] {
            for (const QJsonObject& prompt : unit->Events(kx::sim::EventType::kPrompt)) {
                if (prompt.value("power_on").toInt() == 2) return true;
            }
            return false;
        },
        kStepGuard));
    WaitForEvents([] { return false; }, 2s);
    const int stalledAt = form->session().state().StepIndex;
    EXPECT_GE(stalledAt, rowAtCut);
    EXPECT_LE(stalledAt, rowAtCut + 1);
    EXPECT_FALSE(form->session().ReplyDelayPending());
    for (const SimInput& input : unit->Inputs()) EXPECT_EQ(input.power_on, 1) << input.bytes;
    WaitForEvents([] { return false; }, 1s);
    EXPECT_EQ(form->session().state().StepIndex, stalledAt);

    QTest::mouseClick(form->Button_reset, Qt::LeftButton);
    Scan(kMacScanned, kSn);
    unit->PowerCycle();
    ASSERT_TRUE(WaitForVerdict("PASS")) << form->Memo_FEEDBACK->toPlainText().toStdString();
    EXPECT_EQ(form->StatusBar1->Panel(1).Text, "pass: 1");
    EXPECT_EQ(form->StatusBar1->Panel(2).Text, "fail: 0");
    ExpectImagesWritten(*unit, 3);
    ExpectOnlyScriptReplies(*unit, {SetmacLine(kMac, kSn)});
    int inputsOfTheLastPowerOn = 0;
    for (const SimInput& input : unit->Inputs()) inputsOfTheLastPowerOn += input.power_on == 3;
    EXPECT_EQ(inputsOfTheLastPowerOn, 14);
}

// The operator closes the window while the station holds the boot loader's
// file name: the close question is answered Yes, the port closes, and the
// reply is never sent, even after its 8 s are up.
TEST_F(FaultRunsTest, WindowClosedDuringTheReplyWaitSendsNothingMore) {
    const auto unit = StartUnit("bench-unit");
    ASSERT_FALSE(HasFailure());
    OpenUnitPort(*unit);
    Scan(kMacScanned, kSn);
    RunToTheFirstWait(*form, *unit);
    const std::size_t inputsAtClose = unit->Inputs().size();
    EXPECT_EQ(inputsAtClose, 4u);

    bool asked = false;
    QTimer::singleShot(0, [&] {
        WaitForEvents([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); });
        auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (question == nullptr) return;
        asked = true;
        QTest::mouseClick(question->button(QMessageBox::Yes), Qt::LeftButton);
    });
    EXPECT_TRUE(form->close());
    EXPECT_TRUE(asked);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->Comm1.Connected());
    EXPECT_FALSE(form->session().script().built);
    EXPECT_FALSE(form->session().ReplyDelayPending());
    EXPECT_FALSE(form->ReplyDelayTimer->isActive());

    // Well past the end of the wait, with the window and its timers alive.
    WaitForEvents([] { return false; }, 9s);
    EXPECT_EQ(unit->Inputs().size(), inputsAtClose);
    EXPECT_EQ(form->session().state().StepIndex, 4);
    ExpectOnlyScriptReplies(*unit, {});
}

}  // namespace
}  // namespace kx::test
