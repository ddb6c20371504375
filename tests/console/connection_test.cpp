// Opening, closing and resetting with a pseudo-terminal as the port, and the
// window's own life: its state after showing, the close question, the log,
// the port list's announced ports.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>

#include "common/runtime_dir.h"
#include "console/console_log.h"
#include "console/entry_field.h"
#include "console/status_bar.h"
#include "station/run_clock.h"
#include "tests/console/console_test_support.h"

namespace kx::test {
namespace {

using ConnectionTest = WindowTest;

TEST_F(ConnectionTest, ShownWindowIsIdleWithTheScriptBuiltBeforeTheCompanionRestart) {
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(rowsAtRestart, 14u);
    EXPECT_EQ(form->session().state().StepIndex, -1);
    EXPECT_EQ(form->session().state().PassCount, 0);
    EXPECT_EQ(form->StatusBar1->Panel(0).Text, "time:0:00:00");
    EXPECT_TRUE(form->Button_reset->isEnabled());
    EXPECT_TRUE(form->Edit_WAN->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), form->Edit_WAN);
    // Minimizing and restoring does not show the window anew.
    form->showMinimized();
    form->showNormal();
    EXPECT_EQ(restarts, 1);
}

TEST_F(ConnectionTest, OpeningEmptiesTheWindowAndArmsTheScript) {
    PseudoTerminal router;
    form->Memo_FEEDBACK->setPlainText("old log");
    form->session().AppendErrors("old error");
    form->Edit_WAN->setText("00A0");
    form->Edit_sn->setText("SN");
    form->Label_info->setText("PASS");
    form->session().state().ElapsedTime = 5 * kOneSecond;
    form->ComboBox_BIT->setCurrentIndex(8);

    OpenPort(router.SlavePath());
    EXPECT_EQ(form->Comm1.CommName(), router.SlavePath());
    EXPECT_EQ(form->Comm1.BaudRate(), 57600u);
    EXPECT_TRUE(form->Comm1.Connected());
    EXPECT_FALSE(form->ComboBox_COM->isEnabled());
    EXPECT_FALSE(form->ComboBox_BIT->isEnabled());
    EXPECT_TRUE(form->ImageOn->isVisible());
    EXPECT_FALSE(form->ImageOff->isVisible());
    EXPECT_TRUE(form->Memo_FEEDBACK->toPlainText().isEmpty());
    EXPECT_TRUE(form->Memo_ERROR->toPlainText().isEmpty());
    EXPECT_TRUE(form->Edit_WAN->text().isEmpty());
    EXPECT_TRUE(form->Edit_sn->text().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), form->Edit_WAN);
    EXPECT_EQ(form->session().state().StepIndex, 0);
    EXPECT_FALSE(form->session().state().StartPending);
    EXPECT_EQ(form->StatusBar1->Panel(0).Text, "time:0:00:00");
    EXPECT_TRUE(form->Button_reset->isEnabled());
    EXPECT_EQ(form->Label_info->text(), "PASS");  // opening leaves the word alone
    EXPECT_FALSE(form->Timer1->isActive());
}

TEST_F(ConnectionTest, ClosingStopsTheClockAndKeepsTheEntryArea) {
    PseudoTerminal router;
    OpenPort(router.SlavePath());
    form->Edit_WAN->setText("00:A0:C9:1E:6B:2F");
    form->Memo_FEEDBACK->setPlainText("log");
    form->session().state().StartPending = false;
    form->Timer1->start();
    form->Label_info->setText("ERROR");

    QTest::mouseClick(form->BTN_OPENCOM, Qt::LeftButton);
    EXPECT_EQ(form->BTN_OPENCOM->text(), QString::fromUtf8("打开串口"));
    EXPECT_FALSE(form->Comm1.Connected());
    EXPECT_TRUE(form->ComboBox_COM->isEnabled());
    EXPECT_TRUE(form->ComboBox_BIT->isEnabled());
    EXPECT_FALSE(form->ImageOn->isVisible());
    EXPECT_TRUE(form->ImageOff->isVisible());
    EXPECT_EQ(form->Label_info->text(), "WAITING");
    EXPECT_EQ(form->Label_info->palette().color(QPalette::WindowText), QColor(0, 0, 0));
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_FALSE(form->Button_reset->isEnabled());
    EXPECT_TRUE(form->Memo_FEEDBACK->toPlainText().isEmpty());
    EXPECT_EQ(form->Edit_WAN->text(), "00:A0:C9:1E:6B:2F");
    EXPECT_FALSE(form->Edit_WAN->isEnabled());
    EXPECT_EQ(form->session().state().StepIndex, 0);

    // The port can be opened again.
    OpenPort(router.SlavePath());
    EXPECT_TRUE(form->Comm1.Connected());
}

TEST_F(ConnectionTest, ResetOpensTheEntryAreaAndLeavesTheRunAlone) {
    PseudoTerminal router;
    OpenPort(router.SlavePath());
    form->session().state().StepIndex = 7;
    form->session().state().PassCount = 3;
    form->Timer1->start();
    form->Edit_WAN->setText("00:A0:C9:1E:6B:2F");
    form->session().AppendErrors("x");
    form->SetStatusWord("FAIL", QColor(255, 0, 0));

    QTest::mouseClick(form->Button_reset, Qt::LeftButton);
    EXPECT_TRUE(form->Memo_FEEDBACK->toPlainText().isEmpty());
    EXPECT_TRUE(form->Memo_ERROR->toPlainText().isEmpty());
    EXPECT_EQ(form->Label_info->text(), "WAITING");
    EXPECT_TRUE(form->ComboBox_TYPE->isEnabled());
    EXPECT_TRUE(form->Edit_WAN->isEnabled());
    EXPECT_TRUE(form->Edit_WAN->text().isEmpty());
    EXPECT_TRUE(form->Edit_sn->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), form->Edit_WAN);
    EXPECT_EQ(form->session().state().StepIndex, 7);
    EXPECT_EQ(form->session().state().PassCount, 3);
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_TRUE(form->Comm1.Connected());

    // After the reset a complete address moves on to an empty serial number.
    TypeIntoFocus("00a0c91e6b2f");
    EXPECT_EQ(QApplication::focusWidget(), form->Edit_sn);
    EXPECT_TRUE(form->Edit_sn->isEnabled());
}

// Answers the close question, once it shows, with a key.
void AnswerCloseQuestion(Qt::Key key, QString* text, QString* caption) {
    QTimer::singleShot(0, [=] {
        WaitForEvents([] { return QApplication::activeModalWidget() != nullptr; });
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        *text = box->text();
        *caption = box->windowTitle();
        EXPECT_EQ(box->icon(), QMessageBox::Question);
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Yes));
        EXPECT_EQ(box->escapeButton(), box->button(QMessageBox::No));
        QTest::keyClick(box, key);
    });
}

TEST_F(ConnectionTest, CloseQuestionAnsweredNoOrEscapeKeepsTheWindowAndThePort) {
    PseudoTerminal router;
    OpenPort(router.SlavePath());
    for (const Qt::Key key : {Qt::Key_N, Qt::Key_Escape}) {
        QString text;
        QString caption;
        AnswerCloseQuestion(key, &text, &caption);
        EXPECT_FALSE(form->close());
        EXPECT_EQ(text, QString::fromUtf8("确定退出吗?"));
        EXPECT_EQ(caption, "Confirm");
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(form->Comm1.Connected());
        EXPECT_TRUE(form->session().script().built);
    }
}

TEST_F(ConnectionTest, CloseQuestionAnsweredWithEnterClosesThePortAndReleasesTheScript) {
    PseudoTerminal router;
    OpenPort(router.SlavePath());
    QString text;
    QString caption;
    AnswerCloseQuestion(Qt::Key_Return, &text, &caption);
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->Comm1.Connected());
    EXPECT_TRUE(form->session().script().PromptList.empty());
    EXPECT_TRUE(form->session().script().ReplyList.empty());
    // Late data from the closed link reaches no script.
    const std::string late = "Please choose the operation";
    form->Comm1ReceiveData(&form->Comm1, late.data(), static_cast<std::uint16_t>(late.size()));
    EXPECT_EQ(form->session().state().StepIndex, 0);
}

TEST_F(ConnectionTest, LogKeepsItsCaretAtTheEndOfTheNewestText) {
    for (int i = 0; i < 200; ++i) form->LogAppended("line of console text\r\n\n");
    const QTextCursor cursor = form->Memo_FEEDBACK->textCursor();
    EXPECT_TRUE(cursor.atEnd());
    EXPECT_FALSE(cursor.hasSelection());
    // The newest line is in view, the log having scrolled to it.
    EXPECT_GT(form->Memo_FEEDBACK->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(
        form->Memo_FEEDBACK->viewport()->rect().contains(form->Memo_FEEDBACK->cursorRect()));
    form->LogReplaced("first chunk\r\n\n");
    EXPECT_EQ(form->Memo_FEEDBACK->toPlainText(), "first chunk\n");
    EXPECT_TRUE(form->Memo_FEEDBACK->textCursor().atEnd());
}

std::vector<QString> loggedMessages;

void KeepMessage(QtMsgType /*type*/, const QMessageLogContext& /*context*/, const QString& text) {
    loggedMessages.push_back(text);
}

// A simulated unit's port announced in the ports folder is listed while the
// folder is private; open to other users it is left out, and the log says why
// once.
TEST(PortDiscovery, PortsFolderOpenToOthersIsRefusedAndToldOnce) {
    namespace fs = std::filesystem;
    std::string error;
    const auto ports = StationPortsDir(&error);
    ASSERT_TRUE(ports) << error;
    PseudoTerminal unit;
    const fs::path link = *ports / "kx-unit-sim";
    fs::create_symlink(unit.SlavePath(), link);
    const QString folder = QString::fromStdString(ports->string());
    const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
    const struct {
        fs::perms mode;
        bool listed;
        long told;
    } rows[] = {{fs::perms::owner_all, true, 0}, {open, false, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.mode));
        fs::permissions(*ports, row.mode, fs::perm_options::replace);
        loggedMessages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(KeepMessage);
        const auto window = std::make_unique<TestStation>();
        qInstallMessageHandler(previous);
        EXPECT_EQ(window->ComboBox_COM->findText(QString::fromStdString(link.string())) >= 0,
                  row.listed);
        const auto told =
            std::count_if(loggedMessages.begin(), loggedMessages.end(), [&](const QString& m) {
                return m.contains(folder) && m.contains("open to other users");
            });
        EXPECT_EQ(told, row.told);
    }
    fs::permissions(*ports, fs::perms::owner_all, fs::perm_options::replace);
    fs::remove(link);
}

TEST(ConsoleLog, ShowsLinesOnceAndMakesControlBytesVisible) {
    // Chunks as the received-data path hands them on (every CR made CR LF).
    const struct {
        std::vector<std::string> chunks;
        QString shown;
    } rows[] = {
        {{"abc\r\n\ndef\r\n\n"}, "abc\ndef\n"},  // the router's CR LF lines
        {{"abc\r\n", "\ndef"}, "abc\ndef"},      // CR in one chunk, LF in the next
        {{"a\nb\n\n"}, "a\nb\n\n"},              // bare line feeds
        {{"a\r\nb"}, "a\nb"},                    // a lone CR of the router
        {{std::string("x\0y", 3)}, QString("x") + QChar(0x2400) + "y"},
        {{"\x1b[0m\t"}, QString(QChar(0x241B)) + "[0m\t"},
        {{"\x7f"}, QString(QChar(0x2421))},
        {{"\xe9"}, QString(QChar(0xE9))},
    };
    for (const auto& row : rows) {
        LogTail tail;
        QString shown;
        for (const std::string& chunk : row.chunks) shown += LogDisplayText(chunk, tail);
        EXPECT_EQ(shown, row.shown);
    }
}

}  // namespace
}  // namespace kx::test
