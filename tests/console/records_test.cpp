// The record of every unit through the real window and serial link: a whole
// unit leaves its CSV line and its console log byte for byte; a records
// folder that cannot be written leaves the station running units; a repeated
// identity is a warning in Memo_set and a column, nothing more; a reset or a
// closing port ends the unit as incomplete; records the disk refuses are
// shown at a glance and never lost at close: saved to another folder or
// kept for the next start.
#include <signal.h>
#include <sys/resource.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>

#include "console/entry_field.h"
#include "console/status_bar.h"
#include "records/csv.h"
#include "tests/console/console_test_support.h"
#include "tests/support/csv_file.h"
#include "tests/support/temp_dir.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kMac = "00:A0:C9:1E:6B:2F";
const std::string kSn = "KX818V2SN0000012345";

// The boot loader's side of a whole unit: what it prints, what it awaits.
// Its text carries a NUL, bytes above 0x7F and CR LF line ends, all of which
// the log must keep as they came.
struct Exchange {
    std::string console;
    std::string reply;
};

std::vector<Exchange> Dialogue(const std::string& mac, const std::string& sn) {
    return {
        {"\r\nU-Boot 1.1.3\r\n" + std::string(1, '\0') +
             "\xff\x80 noise\r\nPlease choose the operation: \r\n",
         "9"},
        {"\r\nAre you sure?(Y/N)", "y"},
        {"\r\nInput device IP:(10.10.10.123) ", "\r"},
        {"\r\nInput server IP:(10.10.10.3) ", "\r"},
        {"\r\nInput Uboot filename:(uboot.bin) ", "zxrouter.img\r"},
        {"\r\n#####\r\nPlease choose the operation: \r\n", "4"},
        {"\r\nMT7628 # ", "setmac " + mac + " \"" + sn + "\" 61803398\r"},
        {"\r\nMT7628 # ", "spi erase 0x30000 10000\r"},
        {"\r\nMT7628 # ", "reset\r"},
        {"\r\nPlease choose the operation: \r\n", "2"},
        {"\r\nAre you sure?(Y/N)", "y"},
        {"\r\nInput device IP:(10.10.10.123) ", "\r"},
        {"\r\nInput server IP:(10.10.10.3) ", "\r"},
        {"\r\nInput Linux Kernel filename:(root_uImage) ", "firmware.img\r"},
        {"\r\n## Booting image at bc050000 ...\r\n\x01\x7f", ""},
    };
}

// Answers the modal dialogs the window opens, in the order given: each step
// waits for the dialog of its name to be the active modal one.
class DialogAnswers {
  public:
    using Act = std::function<void(QWidget&)>;

    DialogAnswers() {
        QObject::connect(&poll_, &QTimer::timeout, [this] { Poll(); });
        poll_.start(20);
    }
    void Then(const char* name, Act act) { steps_.push_back({QString::fromLatin1(name), act}); }
    bool Done() const { return steps_.empty(); }

    static void Click(QWidget& dialog, const char* button) {
        auto* target = dialog.findChild<QAbstractButton*>(QString::fromLatin1(button));
        ASSERT_NE(target, nullptr) << button;
        target->click();
    }

  private:
    void Poll() {
        QWidget* dialog = QApplication::activeModalWidget();
        if (steps_.empty() || dialog == nullptr || dialog->objectName() != steps_.front().first)
            return;
        const Act act = steps_.front().second;
        steps_.pop_front();
        act(*dialog);
    }

    QTimer poll_;
    std::deque<std::pair<QString, Act>> steps_;
};

// A file-size limit for this process: appends past it fail (EFBIG) as on a
// full disk, with SIGXFSZ ignored.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        handler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, handler_);
    }

  private:
    rlimit saved_{};
    sighandler_t handler_ = nullptr;
};

class RecordsTest : public WindowTest {
  protected:
    void SetUp() override {
        // Records a test leaves unwritten stay with that test.
        if (saved_data_.isEmpty()) saved_data_ = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", (temp.path() / "data").string().c_str());
        // The window as the program has it, with short reply delays.
        form = std::make_unique<TestStation>([] {}, 20);
        form->show();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    void StartRecords(const fs::path& folder) {
        form->Records.Start(folder);
        ASSERT_TRUE(form->Records.Writer()->WaitIdle(10s));
    }

    // Scans a unit, plays its whole dialogue and waits for the verdict.
    // Returns every byte the router printed after the acceptance.
    std::string RunUnit(PseudoTerminal& router, const std::string& macScanned,
                        const std::string& sn) {
        TypeIntoFocus(QString::fromStdString(macScanned));
        TypeIntoFocus(QString::fromStdString(sn), 5);
        EXPECT_TRUE(WaitForEvents([&] { return form->session().state().StartPending; }));
        return PlayDialogue(router, form->Edit_WAN->text().toStdString(), sn);
    }

    // Plays the dialogue from exchange `from` on, the programming command
    // awaited with mac and sn, and waits for the verdict.
    std::string PlayDialogue(PseudoTerminal& router, const std::string& mac, const std::string& sn,
                             std::size_t from = 0) {
        std::string printed;
        const std::vector<Exchange> dialogue = Dialogue(mac, sn);
        for (auto exchange = dialogue.begin() + static_cast<std::ptrdiff_t>(from);
             exchange != dialogue.end(); ++exchange) {
            router.Write(exchange->console);
            printed += exchange->console;
            if (exchange->reply.empty()) break;
            const std::string sent = router.ReadUntil(exchange->reply, 20s);
            if (sent != exchange->reply) {
                ADD_FAILURE() << "sent " << sent << " for " << exchange->console;
                return printed;
            }
        }
        EXPECT_TRUE(WaitForEvents([&] { return form->session().state().StepIndex == -1; }));
        return printed;
    }

    std::vector<std::vector<std::string>> Rows(const fs::path& folder) {
        EXPECT_TRUE(form->Records.Writer()->WaitIdle(10s));
        std::vector<std::vector<std::string>> rows;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().extension() != ".csv") continue;
            const records::CsvTable table = ReadCsvFile(entry.path());
            EXPECT_FALSE(table.unfinished);
            rows.insert(rows.end(), table.rows.begin() + 1, table.rows.end());
        }
        return rows;
    }

    QStringList MemoSetLines() const {
        return form->Memo_set->toPlainText().split(u'\n', Qt::SkipEmptyParts);
    }

    QLabel* Alarm() const { return form->findChild<QLabel*>("RecordsAlarm"); }

    // Closes the window answering the close question Yes, then the dialogs
    // of answers.
    void CloseWindow(DialogAnswers& answers) {
        DialogAnswers question;
        question.Then("CloseQuestion", [](QWidget& box) {
            static_cast<QMessageBox&>(box).button(QMessageBox::Yes)->click();
        });
        EXPECT_TRUE(form->close());
        EXPECT_TRUE(question.Done());
        EXPECT_TRUE(answers.Done()) << "a dialog was not shown";
    }

    fs::path KeptFile() const {
        return fs::path(qgetenv("XDG_DATA_HOME").toStdString()) / "kx-station" /
               "unwritten-records.dat";
    }

    void TearDown() override {
        WindowTest::TearDown();
        qputenv("XDG_DATA_HOME", saved_data_);
    }

    TempDir temp{"kx-records-window"};
    QByteArray saved_data_;
};

TEST_F(RecordsTest, WholeUnitLeavesItsLineAndItsConsoleLog) {
    const fs::path folder = temp.path() / "records";
    StartRecords(folder);
    EXPECT_EQ(MemoSetLines(), QStringList{"Records: " + QString::fromStdString(folder.string()) +
                                          ", locally only (no line database)"});
    PseudoTerminal router;
    OpenPort(router.SlavePath());
    // Console text before the scan is not the unit's.
    router.Write("\r\nStarting kernel ...\r\n");
    ASSERT_TRUE(
        WaitForEvents([&] { return form->Memo_FEEDBACK->toPlainText().contains("kernel"); }));

    const std::string printed = RunUnit(router, "00a0c91e6b2f", kSn);
    EXPECT_EQ(form->Label_info->text(), "PASS");

    const auto rows = Rows(folder);
    ASSERT_EQ(rows.size(), 1u);
    const auto& row = rows[0];
    ASSERT_EQ(row.size(), 16u);
    EXPECT_EQ(row[15], "") << "a station of one unit names no fixture";
    EXPECT_EQ(row[3], router.SlavePath());
    EXPECT_EQ(row[4], "KX-R818 V2");
    EXPECT_EQ(row[5], kMac);
    EXPECT_EQ(row[6], kSn);
    EXPECT_EQ(row[7], "PASS");
    EXPECT_EQ(row[8], "verdict");
    EXPECT_EQ(row[9].substr(0, 6), "0:00:0");  // a couple of seconds
    EXPECT_EQ(row[10], "");
    EXPECT_EQ(row[12], std::to_string(printed.size()));
    EXPECT_EQ(row[13], "");
    EXPECT_EQ(row[14], "yes");
    EXPECT_NE(row[11].find(kSn + ".log"), std::string::npos) << row[11];
    EXPECT_EQ(ReadFileBytes(folder / row[11]), printed);
    // Nothing the operator sees changed: only the folder's line in Memo_set.
    EXPECT_EQ(MemoSetLines().size(), 1);
}

TEST_F(RecordsTest, UnwritableFolderLeavesTheStationRunning) {
    const fs::path blocker = temp.path() / "share";
    std::ofstream(blocker) << "a file, not a folder";
    StartRecords(blocker / "records");
    PseudoTerminal router;
    OpenPort(router.SlavePath());

    RunUnit(router, "00a0c91e6b2f", kSn);
    EXPECT_EQ(form->Label_info->text(), "PASS");
    RunUnit(router, "00a0c91e6b30", "KX818V2SN0000012346");
    EXPECT_EQ(form->Label_info->text(), "PASS");
    EXPECT_EQ(form->session().state().PassCount, 2);
    ASSERT_TRUE(form->Records.Writer()->WaitIdle(10s));
    QTest::qWait(50);  // the notices' queued calls
    const QStringList lines = MemoSetLines();
    ASSERT_EQ(lines.size(), 2) << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines[1].startsWith("Records not written: ")) << lines[1].toStdString();
}

TEST_F(RecordsTest, RepeatedIdentityIsAWarningOnly) {
    const fs::path folder = temp.path();
    StartRecords(folder);
    PseudoTerminal router;
    OpenPort(router.SlavePath());
    RunUnit(router, "00a0c91e6b2f", kSn);
    // The same serial number on another board.
    RunUnit(router, "00a0c91e6b30", kSn);
    EXPECT_EQ(form->Label_info->text(), "PASS");
    EXPECT_EQ(form->session().state().PassCount, 2);

    const auto rows = Rows(folder);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][13], "");
    const std::string earlier = rows[0][0];
    EXPECT_NE(rows[1][13].find("serial number: "), std::string::npos) << rows[1][13];
    EXPECT_NE(rows[1][13].find(earlier), std::string::npos) << rows[1][13];
    EXPECT_EQ(rows[1][13].find("WAN MAC"), std::string::npos);
    ASSERT_TRUE(WaitForEvents([&] { return MemoSetLines().size() == 2; }));
    EXPECT_TRUE(MemoSetLines()[1].startsWith(
        QString::fromStdString("Repeated serial number " + kSn + ": PASS in ")));
}

TEST_F(RecordsTest, ResetOrClosingEndsTheUnitIncomplete) {
    const struct {
        const char* name;
        QPushButton* TForm_zelkor::*button;
        const char* ended_by;
    } cases[] = {{"reset", &TForm_zelkor::Button_reset, "reset"},
                 {"port closed", &TForm_zelkor::BTN_OPENCOM, "port closed"}};
    const fs::path folder = temp.path();
    StartRecords(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PseudoTerminal router;
        OpenPort(router.SlavePath());
        TypeIntoFocus("00a0c91e6b2f");
        TypeIntoFocus(QString::fromStdString(kSn), 5);
        ASSERT_TRUE(WaitForEvents([&] { return form->session().state().StartPending; }));
        router.Write("\r\nPlease choose the operation: \r\n");
        ASSERT_EQ(router.ReadUntil("9", 20s), "9");
        form->session().AppendErrors("an error shown");
        QTest::mouseClick((*form).*(c.button), Qt::LeftButton);
        if (form->BTN_OPENCOM->text() != QString::fromUtf8("打开串口")) {
            QTest::mouseClick(form->BTN_OPENCOM, Qt::LeftButton);
        }
    }
    const auto rows = Rows(folder);
    ASSERT_EQ(rows.size(), 2u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i][7], "incomplete");
        EXPECT_EQ(rows[i][8], cases[i].ended_by);
        EXPECT_EQ(rows[i][10], "an error shown");
        EXPECT_EQ(rows[i][12], "33");
    }
}

// A unit whose identity was never accepted is still programmed with what the
// entry fields hold: its record names that identity and says it was not
// accepted, and Memo_set says so. The verdict is the station's as ever.
TEST_F(RecordsTest, UnitProgrammedWithoutAnAcceptedIdentityIsTraceable) {
    const fs::path folder = temp.path();
    StartRecords(folder);
    const std::string shortSn = "KX818V2SN000001234";  // 18 characters: not accepted

    {
        SCOPED_TRACE("a reset mid-run, then only the serial number scanned");
        PseudoTerminal router;
        OpenPort(router.SlavePath());
        TypeIntoFocus("00a0c91e6b2f");
        TypeIntoFocus(QString::fromStdString(kSn), 5);
        ASSERT_TRUE(WaitForEvents([&] { return form->session().state().StartPending; }));
        router.Write(Dialogue(kMac, kSn)[0].console);
        ASSERT_EQ(router.ReadUntil("9", 20s), "9");
        QTest::mouseClick(form->Button_reset, Qt::LeftButton);
        form->Edit_sn->setFocus(Qt::MouseFocusReason);
        TypeIntoFocus(QString::fromStdString(kSn), 5);
        ASSERT_TRUE(WaitForEvents([&] { return !form->Memo_ERROR->toPlainText().isEmpty(); }));
        PlayDialogue(router, "", kSn, 1);
        EXPECT_EQ(form->Label_info->text(), "FAIL");
        QTest::mouseClick(form->BTN_OPENCOM, Qt::LeftButton);
    }
    {
        SCOPED_TRACE("the port opened, a serial number too short to be accepted");
        PseudoTerminal router;
        OpenPort(router.SlavePath());
        TypeIntoFocus("00a0c91e6b30");
        TypeIntoFocus(QString::fromStdString(shortSn), 5);
        QTest::qWait(300);
        ASSERT_FALSE(form->session().state().StartPending);
        PlayDialogue(router, "00:A0:C9:1E:6B:30", shortSn);
        EXPECT_EQ(form->Label_info->text(), "PASS");
    }

    const auto rows = Rows(folder);
    ASSERT_EQ(rows.size(), 3u);
    const struct {
        const char* outcome;
        std::string wan;
        std::string sn;
        const char* accepted;
    } expected[] = {{"incomplete", kMac, kSn, "yes"},
                    {"FAIL", "", kSn, "no"},
                    {"PASS", "00:A0:C9:1E:6B:30", shortSn, "no"}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_GE(rows[i].size(), 14u);
        EXPECT_EQ(rows[i][7], expected[i].outcome);
        EXPECT_EQ(rows[i][5], expected[i].wan);
        EXPECT_EQ(rows[i][6], expected[i].sn);
        EXPECT_EQ(rows[i].size(), 16u);
        if (rows[i].size() > 14) EXPECT_EQ(rows[i][14], expected[i].accepted);
    }
    EXPECT_EQ(rows[1][10], "WAN MAC地址未扫描");
    const QStringList lines = MemoSetLines();
    ASSERT_EQ(lines.size(), 3) << lines.join(u'|').toStdString();
    EXPECT_EQ(lines[1], "Programmed without an accepted identity: WAN MAC (none), serial number " +
                            QString::fromStdString(kSn));
    EXPECT_EQ(lines[2],
              "Programmed without an accepted identity: WAN MAC 00:A0:C9:1E:6B:30, serial number " +
                  QString::fromStdString(shortSn));
}

// A unit scanned while the port is closed is not programmed with its scan:
// opening the port empties the fields and drops the acceptance with them, so
// the unit is programmed with empty texts, and its record says what it was
// programmed with: not accepted, no identity, and the note in Memo_set.
TEST_F(RecordsTest, OpeningThePortDropsAnIdentityAcceptedWhileItWasClosed) {
    const fs::path folder = temp.path();
    StartRecords(folder);
    TypeIntoFocus("00a0c91e6b2f");
    TypeIntoFocus(QString::fromStdString(kSn), 5);
    ASSERT_TRUE(WaitForEvents([&] { return !form->Edit_sn->isEnabled(); })) << "not accepted";

    PseudoTerminal router;
    OpenPort(router.SlavePath());
    EXPECT_EQ(form->Edit_WAN->text(), "");
    EXPECT_EQ(form->Edit_sn->text(), "");
    PlayDialogue(router, "", "");
    EXPECT_EQ(form->Label_info->text(), "PASS");

    const auto rows = Rows(folder);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].size(), 16u);
    EXPECT_EQ(rows[0][7], "PASS");
    EXPECT_EQ(rows[0][5], "") << "WAN MAC";
    EXPECT_EQ(rows[0][6], "") << "serial number";
    EXPECT_EQ(rows[0][14], "no") << "identity_accepted";
    const QStringList lines = MemoSetLines();
    ASSERT_EQ(lines.size(), 2) << lines.join(u'|').toStdString();
    EXPECT_EQ(lines[1],
              "Programmed without an accepted identity: WAN MAC (none), serial number (none)");
}

TEST_F(RecordsTest, RecordsNotWrittenAreShownAtAGlanceAndSavedElsewhereAtClose) {
    const fs::path blocker = temp.path() / "share";
    std::ofstream(blocker) << "a file, not a folder";
    StartRecords(blocker / "records");
    ASSERT_NE(Alarm(), nullptr);
    EXPECT_FALSE(Alarm()->isVisible());
    PseudoTerminal router;
    OpenPort(router.SlavePath());

    RunUnit(router, "00a0c91e6b2f", kSn);
    ASSERT_TRUE(WaitForEvents([&] { return Alarm()->isVisible(); }));
    EXPECT_TRUE(Alarm()->text().contains("Records not written: 1"))
        << Alarm()->text().toStdString();
    EXPECT_EQ(Alarm()->geometry(), form->Image1->geometry());
    // The status word and the error list stay as the run left them.
    EXPECT_EQ(form->Label_info->text(), "PASS");
    EXPECT_EQ(form->Memo_ERROR->toPlainText(), "");

    const fs::path usb = temp.path() / "usb";
    QString question;
    DialogAnswers answers;
    answers.Then("UnwrittenRecordsQuestion", [&](QWidget& box) {
        question = static_cast<QMessageBox&>(box).text();
        DialogAnswers::Click(box, "SaveElsewhere");
    });
    answers.Then("UnwrittenRecordsFolder", [&](QWidget& dialog) {
        auto& files = static_cast<QFileDialog&>(dialog);
        fs::create_directory(usb);
        // The folder shown, with no name typed, is the folder chosen (a name
        // selected in the list would wait for the list to be read).
        files.setDirectory(QString::fromStdString(usb.string()));
        static_cast<QDialog&>(files).accept();
    });
    answers.Then("UnwrittenRecordsSaved",
                 [](QWidget& box) { static_cast<QMessageBox&>(box).accept(); });
    CloseWindow(answers);
    EXPECT_TRUE(question.contains("1 records could not be written")) << question.toStdString();

    const auto rows = Rows(usb);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][6], kSn);
    EXPECT_EQ(rows[0][7], "PASS");
    EXPECT_FALSE(ReadFileBytes(usb / rows[0][11]).empty());
    EXPECT_FALSE(fs::exists(KeptFile()));
}

// The disk fills in the middle of the line of a unit that the closing window
// ends: the operator keeps the record for the next start, which writes it.
TEST_F(RecordsTest, UnitEndedByTheClosingWindowIsKeptForTheNextStart) {
    const fs::path folder = temp.path() / "records";
    const std::string day = records::LocalDay(std::chrono::system_clock::now());
    fs::create_directories(folder / day);
    std::string before = records::CsvLine(records::RecordColumns());
    for (int i = 0; i < 40; ++i) before += "2026-12-13T10:00:00+08:00,earlier unit\r\n";
    std::ofstream(folder / (day + ".csv"), std::ios::binary) << before;
    {
        const FileSizeLimit full(before.size() + 100);
        StartRecords(folder);
        PseudoTerminal router;
        OpenPort(router.SlavePath());
        TypeIntoFocus("00a0c91e6b2f");
        TypeIntoFocus(QString::fromStdString(kSn), 5);
        ASSERT_TRUE(WaitForEvents([&] { return form->session().state().StartPending; }));
        router.Write("\r\nPlease choose the operation: \r\n");
        ASSERT_EQ(router.ReadUntil("9", 20s), "9");

        QString question;
        DialogAnswers answers;
        answers.Then("UnwrittenRecordsQuestion", [&](QWidget& box) {
            question = static_cast<QMessageBox&>(box).text();
            DialogAnswers::Click(box, "KeepForNextStart");
        });
        CloseWindow(answers);
        EXPECT_TRUE(question.contains(QString::fromStdString(KeptFile().string())))
            << question.toStdString();
        form.reset();
        EXPECT_EQ(ReadFileBytes(folder / (day + ".csv")), before);
        ASSERT_TRUE(fs::exists(KeptFile()));
    }

    // The next start writes it out first and says so.
    SetUp();
    StartRecords(folder);
    ASSERT_TRUE(WaitForEvents([&] { return MemoSetLines().size() >= 3; }));
    EXPECT_EQ(MemoSetLines()[1], "Records kept from an earlier run: 1, written first");
    EXPECT_EQ(MemoSetLines()[2], "Records kept from an earlier run written");
    const std::string after = ReadFileBytes(folder / (day + ".csv"));
    ASSERT_EQ(after.compare(0, before.size(), before), 0);
    const records::CsvTable table = records::ParseCsv(after);
    EXPECT_FALSE(table.unfinished);
    ASSERT_EQ(table.rows.size(), 42u);
    const auto& row = table.rows.back();
    EXPECT_EQ(row[6], kSn);
    EXPECT_EQ(row[7], "incomplete");
    EXPECT_EQ(row[8], "window closed");
    EXPECT_EQ(row[12], "33");
    EXPECT_EQ(ReadFileBytes(folder / row[11]), "\r\nPlease choose the operation: \r\n");
    EXPECT_FALSE(fs::exists(KeptFile()));
}

}  // namespace
}  // namespace kx::test
