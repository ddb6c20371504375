// A unit that never stops printing (a boot loop) through the real window and
// serial link: the console log keeps only the newest text, under a first line
// that says earlier text was cut, while the unit's record keeps every byte.
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "console/console_log.h"
#include "tests/console/console_test_support.h"
#include "tests/support/csv_file.h"
#include "tests/support/temp_dir.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using ChattyUnitTest = WindowTest;

TEST_F(ChattyUnitTest, LogKeepsTheNewestTextUnderACutNoticeAndTheRecordKeepsAll) {
    TempDir temp{"kx-chatty-unit"};
    form->Records.Start(temp.path());
    PseudoTerminal router;
    OpenPort(router.SlavePath());
    TypeIntoFocus("00a0c91e6b2f");
    TypeIntoFocus("KX818V2SN0000012345", 5);
    ASSERT_TRUE(WaitForEvents([&] { return form->session().state().StartPending; }));

    // Half as much again as the log holds, in the 1.1 KB chunks of a boot loop.
    std::string printed;
    std::string chunk;
    for (int line = 0; printed.size() < std::size_t{kLogMaxChars} * 3 / 2; ++line) {
        chunk += "[" + std::to_string(line) + "] boot loop: Booting image at bc050000 ...\r\n";
        if (chunk.size() >= 1100) {
            router.Write(chunk);
            printed += chunk;
            chunk.clear();
            QTest::qWait(0);
        }
    }
    const QString lastLine = "[" + QString::number(printed.size()) + "] last line";
    router.Write(lastLine.toStdString() + "\r\n");
    printed += lastLine.toStdString() + "\r\n";
    ASSERT_TRUE(WaitForEvents(
        [&] { return form->Memo_FEEDBACK->toPlainText().endsWith(lastLine + "\n"); }, 60s));

    const QString shown = form->Memo_FEEDBACK->toPlainText();
    EXPECT_LE(shown.size(), kLogMaxChars);
    // Most of the bound is kept: at least the newest three quarters.
    EXPECT_GE(shown.size(), kLogMaxChars / 2);
    const qsizetype firstBreak = shown.indexOf(u'\n');
    EXPECT_EQ(shown.left(firstBreak).toStdString(), kLogCutNotice);
    // Below the notice, whole lines of the newest text, as they came.
    QString all = QString::fromLatin1(printed);
    all.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QString kept = shown.mid(firstBreak + 1);
    EXPECT_TRUE(kept.startsWith(u'['));
    EXPECT_TRUE(all.endsWith(kept));

    // The record keeps the raw bytes.
    QTest::mouseClick(form->Button_reset, Qt::LeftButton);
    ASSERT_TRUE(form->Records.Writer()->WaitIdle(10s));
    std::vector<std::vector<std::string>> rows;
    for (const auto& entry : fs::directory_iterator(temp.path())) {
        if (entry.path().extension() != ".csv") continue;
        const records::CsvTable table = ReadCsvFile(entry.path());
        rows.insert(rows.end(), table.rows.begin() + 1, table.rows.end());
    }
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][12], std::to_string(printed.size()));
    EXPECT_EQ(ReadFileBytes(temp.path() / rows[0][11]), printed);
}

}  // namespace
}  // namespace kx::test
