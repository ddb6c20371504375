// One unit from the scan to the verdict, through the real window and the real
// serial link: the test plays the router's boot loader on the far side of a
// pseudo-terminal, prints the 14 prompts one after another and checks each
// reply as it arrives, then prints the boot banner. Two of the replies come
// only after the station's waits of 8 seconds.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include "console/entry_field.h"
#include "console/status_bar.h"
#include "tests/console/console_test_support.h"

namespace kx::test {
namespace {

struct Exchange {
    const char* console;  // what the boot loader prints
    std::string reply;    // what the station must answer
};

const Exchange kDialogue[] = {
    {"\r\nPlease choose the operation: \r\n", "9"},
    {"\r\nYou choosed 9\r\nAre you sure?(Y/N)", "y"},
    {"\r\nInput device IP:(10.10.10.123) ", "\r"},
    {"\r\nInput server IP:(10.10.10.3) ", "\r"},
    {"\r\nInput Uboot filename:(uboot.bin) ", "zxrouter.img\r"},
    {"\r\nDone!\r\nPlease choose the operation: \r\n", "4"},
    {"\r\nYou choosed 4\r\nMT7628 # ",
     "setmac 00:A0:C9:1E:6B:2F \"KX818V2SN0000012345\" 61803398\r"},
    {"\r\nMT7628 # ", "spi erase 0x30000 10000\r"},
    {"\r\nErasing...\r\nMT7628 # ", "reset\r"},
    {"\r\nU-Boot 1.1.3\r\nPlease choose the operation: \r\n", "2"},
    {"\r\nYou choosed 2\r\nAre you sure?(Y/N)", "y"},
    {"\r\nInput device IP:(10.10.10.123) ", "\r"},
    {"\r\nInput server IP:(10.10.10.3) ", "\r"},
    {"\r\nInput Linux Kernel filename:(root_uImage) ", "firmware.img\r"},
};

using WholeUnitTest = WindowTest;

TEST_F(WholeUnitTest, ScannedUnitIsUpgradedAndPasses) {
    PseudoTerminal router;
    OpenPort(router.SlavePath());

    TypeIntoFocus("00a0c91e6b2f");
    ASSERT_EQ(QApplication::focusWidget(), form->Edit_sn);
    TypeIntoFocus("KX818V2SN0000012345", 20);
    ASSERT_TRUE(WaitForEvents([&] { return form->session().state().StartPending; }));

    int row = 0;
    for (const Exchange& exchange : kDialogue) {
        SCOPED_TRACE(row);
        const auto written = std::chrono::steady_clock::now();
        router.Write(exchange.console);
        const std::string sent = router.ReadUntil(exchange.reply, std::chrono::seconds(20));
        ASSERT_EQ(sent, exchange.reply);
        if (row == 4 || row == 12) {
            // The prompt is seen after 100 ms of silence; the reply waits 8 s from there.
            EXPECT_GE(std::chrono::steady_clock::now() - written, std::chrono::milliseconds(8100));
        }
        ++row;
        ASSERT_TRUE(WaitForEvents([&] { return form->session().state().StepIndex == row; }));
        if (row == 1) {
            // The first chunk started the run: the log begins with it.
            EXPECT_EQ(form->Memo_FEEDBACK->toPlainText(), "\nPlease choose the operation: \n");
            EXPECT_TRUE(form->Timer1->isActive());
        }
    }

    router.Write(
        "\r\n3: System Boot system code via Flash.\r\n## Booting image at bc050000 ...\r\n");
    ASSERT_TRUE(WaitForEvents([&] { return form->Label_info->text() == "PASS"; }));
    EXPECT_EQ(form->Label_info->palette().color(QPalette::WindowText), QColor(0, 255, 0));
    EXPECT_EQ(form->StatusBar1->Panel(1).Text, "pass: 1");
    EXPECT_EQ(form->StatusBar1->Panel(2).Text, "fail: 0");
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_EQ(form->session().state().StepIndex, -1);
    EXPECT_TRUE(form->Edit_WAN->isEnabled());
    EXPECT_TRUE(form->Edit_WAN->text().isEmpty());
    EXPECT_TRUE(form->Edit_sn->isEnabled());
    EXPECT_TRUE(form->Edit_sn->text().isEmpty());
    EXPECT_TRUE(form->ComboBox_TYPE->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), form->Edit_WAN);
    EXPECT_TRUE(form->Memo_FEEDBACK->toPlainText().contains("Booting image at"));
    // Nothing more is sent after the verdict.
    EXPECT_EQ(router.ReadFor(std::chrono::milliseconds(300)), "");
}

// A pasted WAN text passes the field's key filter; whatever in it is not part
// of a MAC address never reaches the boot loader's command line.
TEST_F(WholeUnitTest, PastedShellSyntaxInTheWanFieldIsNeverTyped) {
    form = std::make_unique<TestStation>([] {}, 20);
    form->show();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    PseudoTerminal router;
    OpenPort(router.SlavePath());
    QApplication::clipboard()->setText("0&&reset(x)|y>z");
    QTest::keyClick(form->Edit_WAN, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(form->Edit_WAN->text(), "0&&RESET(X)|Y>Z");
    form->Edit_sn->setFocus(Qt::MouseFocusReason);
    TypeIntoFocus("KX818V2SN0000012345", 5);
    ASSERT_TRUE(WaitForEvents([&] { return form->session().state().StartPending; }));

    for (int row = 0; row < 6; ++row) {
        router.Write(kDialogue[row].console);
        ASSERT_EQ(router.ReadUntil(kDialogue[row].reply, std::chrono::seconds(20)),
                  kDialogue[row].reply);
    }
    router.Write(kDialogue[6].console);
    EXPECT_EQ(router.ReadFor(std::chrono::milliseconds(500)), "");
    EXPECT_EQ(form->session().state().StepIndex, 6);
    EXPECT_EQ(form->Label_info->text(), "ERROR");
    EXPECT_TRUE(form->Memo_FEEDBACK->toPlainText().contains("setmac not sent"));
}

}  // namespace
}  // namespace kx::test
