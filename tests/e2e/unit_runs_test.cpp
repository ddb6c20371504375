// Whole units from the scan to the verdict: two units in a row to PASS, a
// unit that fails on an entry error standing at its verdict, and a prompt
// split across two chunks that stalls the run until the operator resets.
#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <iostream>

#include "console/entry_field.h"
#include "console/status_bar.h"
#include "records/csv.h"
#include "tests/e2e/e2e_support.h"

namespace kx::test {
namespace {

// As a scanner reads them off the label: a bare MAC address, a serial number
// of 19 characters (the shortest accepted).
const std::string kFirstMacScanned = "00a0c91e6b2f";
const std::string kFirstMac = "00:A0:C9:1E:6B:2F";
const std::string kFirstSn = "KX818V2SN0000012345";
const std::string kSecondMacScanned = "00a0c91e6b30";
const std::string kSecondMac = "00:A0:C9:1E:6B:30";
const std::string kSecondSn = "KX818V2SN0000012346";

using UnitRunsTest = EndToEndTest;

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(UnitRunsTest, ScannedUnitsPassOneAfterAnother) {
    const auto unit = StartUnit("bench-unit");
    ASSERT_FALSE(HasFailure());
    OpenUnitPort(*unit);

    const auto scanned = std::chrono::steady_clock::now();
    Scan(kFirstMacScanned, kFirstSn);
    EXPECT_EQ(form->Edit_WAN->text().toStdString(), kFirstMac);
    EXPECT_EQ(form->Edit_sn->text().toStdString(), kFirstSn);
    EXPECT_FALSE(form->Edit_WAN->isEnabled());
    EXPECT_FALSE(form->Edit_sn->isEnabled());
    EXPECT_TRUE(form->Memo_ERROR->toPlainText().isEmpty());
    unit->PowerCycle();
    ASSERT_TRUE(WaitForVerdict("PASS")) << form->Memo_FEEDBACK->toPlainText().toStdString();
    const double cycle = SecondsSince(scanned);
    std::cout << "one unit from scan to verdict: " << cycle << " s at time scale "
              << unit->Record().value("time_scale").toString().toStdString() << "\n";
    RecordProperty("cycle_seconds", std::to_string(cycle));

    EXPECT_EQ(form->Label_info->palette().color(QPalette::WindowText), QColor(0, 255, 0));
    EXPECT_EQ(form->StatusBar1->Panel(1).Text, "pass: 1");
    EXPECT_EQ(form->StatusBar1->Panel(2).Text, "fail: 0");
    const QString log = form->Memo_FEEDBACK->toPlainText();
    EXPECT_TRUE(log.contains("Bytes transferred = 150001"));
    EXPECT_TRUE(log.contains("## Booting image at"));
    ExpectImagesWritten(*unit, 1);
    const QJsonObject first = unit->Record().value("power_ons").toArray().at(0).toObject();
    EXPECT_EQ(first.value("setmac").toObject().value("line").toString().toStdString(),
              SetmacLine(kFirstMac, kFirstSn));
    EXPECT_EQ(unit->Inputs().size(), 14u);

    // The next unit on the bench: the fields are ready for its scan.
    EXPECT_EQ(QApplication::focusWidget(), form->Edit_WAN);
    Scan(kSecondMacScanned, kSecondSn);
    unit->PowerCycle();
    ASSERT_TRUE(WaitForVerdict("PASS")) << form->Memo_FEEDBACK->toPlainText().toStdString();
    EXPECT_EQ(form->session().state().PassCount, 2);
    EXPECT_EQ(form->session().state().FailCount, 0);
    EXPECT_EQ(form->StatusBar1->Panel(1).Text, "pass: 2");
    EXPECT_EQ(form->StatusBar1->Panel(2).Text, "fail: 0");
    ExpectImagesWritten(*unit, 2);
    const QJsonObject second = unit->Record().value("power_ons").toArray().at(1).toObject();
    EXPECT_EQ(second.value("setmac").toObject().value("line").toString().toStdString(),
              SetmacLine(kSecondMac, kSecondSn));
    ExpectOnlyScriptReplies(*unit,
                            {SetmacLine(kFirstMac, kFirstSn), SetmacLine(kSecondMac, kSecondSn)});

    // The records: one line per unit, and each unit's console log is what
    // the simulator printed from its power-on to its boot banner.
    ASSERT_TRUE(form->Records.Writer()->WaitIdle(kStepGuard));
    std::vector<std::vector<std::string>> rows;
    for (const auto& entry : std::filesystem::directory_iterator(records)) {
        if (entry.path().extension() != ".csv") continue;
        const records::CsvTable table = records::ParseCsv(ReadText(entry.path()));
        EXPECT_FALSE(table.unfinished);
        rows.insert(rows.end(), table.rows.begin() + 1, table.rows.end());
    }
    ASSERT_EQ(rows.size(), 2u);
    const std::string printed = unit->ConsoleCopy();
    std::size_t from = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i][5], i == 0 ? kFirstMac : kSecondMac);
        EXPECT_EQ(rows[i][6], i == 0 ? kFirstSn : kSecondSn);
        EXPECT_EQ(rows[i][7], "PASS");
        const std::string log = ReadText(records / rows[i][11]);
        EXPECT_EQ(std::to_string(log.size()), rows[i][12]);
        EXPECT_NE(log.find("\r\n\r\nU-Boot 1.1.3"), std::string::npos);
        EXPECT_NE(log.find("## Booting image at"), std::string::npos);
        const std::size_t at = printed.find(log, from);
        ASSERT_NE(at, std::string::npos) << "the log is not what the unit printed";
        if (i == 0) EXPECT_EQ(at, 0u);
        from = at + log.size();
    }
}

// The operator resets in the middle of a run and scans a serial number into
// the empty fields: the error line stands when the firmware boots.
TEST_F(UnitRunsTest, ErrorLineStandingAtTheVerdictFailsTheUnit) {
    const auto unit = StartUnit("bench-unit");
    ASSERT_FALSE(HasFailure());
    OpenUnitPort(*unit);
    Scan(kFirstMacScanned, kFirstSn);
    unit->PowerCycle();

    // Past the programming command, and before the banner, which comes only
    // after the 8 s wait at row 12.
    ASSERT_TRUE(WaitForEvents([&] { return form->session().state().StepIndex >= 7; }, kUnitGuard));
    ASSERT_LT(form->session().state().StepIndex, 14);
    QTest::mouseClick(form->Button_reset, Qt::LeftButton);
    QTest::mouseClick(form->Edit_sn, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), form->Edit_sn);
    TypeIntoFocus(QString::fromStdString(kSecondSn), 10);
    ASSERT_TRUE(
        WaitForEvents([&] { return !form->Memo_ERROR->toPlainText().isEmpty(); }, kStepGuard));
    EXPECT_EQ(form->Memo_ERROR->toPlainText(), QString::fromUtf8("WAN MAC地址未扫描\n"));
    EXPECT_FALSE(form->session().state().StartPending);
    ASSERT_LT(form->session().state().StepIndex, 14) << "the banner came before the error line";

    ASSERT_TRUE(WaitForVerdict("FAIL")) << form->Memo_FEEDBACK->toPlainText().toStdString();
    EXPECT_EQ(form->Label_info->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_EQ(form->StatusBar1->Panel(1).Text, "pass: 0");
    EXPECT_EQ(form->StatusBar1->Panel(2).Text, "fail: 1");
    EXPECT_EQ(form->Memo_ERROR->toPlainText(), QString::fromUtf8("WAN MAC地址未扫描\n"));
    EXPECT_TRUE(form->Edit_sn->text().isEmpty());
    // The unit itself was programmed with the identity it was accepted with.
    ExpectImagesWritten(*unit, 1);
    ExpectOnlyScriptReplies(*unit, {SetmacLine(kFirstMac, kFirstSn)});
    const auto setmacs = unit->Events(kx::sim::EventType::kSetmac);
    ASSERT_EQ(setmacs.size(), 1u);
    EXPECT_EQ(setmacs[0].value("line").toString().toStdString(), SetmacLine(kFirstMac, kFirstSn));
}

// The unit's first menu comes in two pieces 1.5 s apart, so no chunk holds the
// whole prompt: the run starts and stalls at row 0, the clock running. A reset,
// a new scan and a power-cycle let the unit through.
TEST_F(UnitRunsTest, SplitPromptStallsTheRunUntilReset) {
    const auto unit = StartUnit("bench-unit", {"--split-prompt", "menu@1", "--split-gap", "1500"});
    ASSERT_FALSE(HasFailure());
    OpenUnitPort(*unit);
    Scan(kFirstMacScanned, kFirstSn);
    unit->PowerCycle();

    // The simulator records the prompt once both pieces are out.
    ASSERT_TRUE(WaitForEvents([&] { return !unit->Events(kx::sim::EventType::kPrompt).empty(); },
                              kStepGuard));
    EXPECT_TRUE(unit->Events(kx::sim::EventType::kPrompt)[0].value("split").toBool());
    WaitForEvents([] { return false; }, 3s);
    EXPECT_TRUE(unit->Inputs().empty()) << "a reply went out for a split prompt";
    EXPECT_EQ(form->session().state().StepIndex, 0);
    EXPECT_FALSE(form->session().state().StartPending);
    EXPECT_TRUE(form->Timer1->isActive());
    // The log shows the whole prompt, pieced together from the two chunks.
    EXPECT_TRUE(form->Memo_FEEDBACK->toPlainText().contains("Please choose the operation"));

    QTest::mouseClick(form->Button_reset, Qt::LeftButton);
    Scan(kFirstMacScanned, kFirstSn);
    unit->PowerCycle();
    ASSERT_TRUE(WaitForVerdict("PASS")) << form->Memo_FEEDBACK->toPlainText().toStdString();
    EXPECT_EQ(form->StatusBar1->Panel(1).Text, "pass: 1");
    ExpectImagesWritten(*unit, 2);
    for (const SimInput& input : unit->Inputs()) EXPECT_EQ(input.power_on, 2) << input.bytes;
    EXPECT_EQ(unit->Inputs().size(), 14u);
    ExpectOnlyScriptReplies(*unit, {SetmacLine(kFirstMac, kFirstSn)});
}

}  // namespace
}  // namespace kx::test
