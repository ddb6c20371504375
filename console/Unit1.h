// The station's main window, Form_zelkor of class TForm_zelkor.
//
// The window owns every control of the operator's console, the serial
// component Comm1 and the timers, and binds each control's events to its
// handler. It shows a unit, it does not hold it: the unit lives in the
// UnitSession given to it. Each handler tells the session what happened (a
// field's text changed, the port opened, bytes received...) and does the
// widget mechanics around it; the window hears what the session decides as
// one of its listeners (unit_view.cpp) and drives Comm1 and the reply wait
// for it. Handlers run in the user-interface thread, one at a time.
//
// The handlers live in three files: connection_control.cpp (open, close,
// reset), identity_entry.cpp (the WAN and serial-number fields, the model)
// and Unit1.cpp (the window's own life, the log, the status bar, the link).
#pragma once

#include <QStringList>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>

#include "console/configuration_memo.h"
#include "console/console_log.h"
#include "console/qt_notice_target.h"
#include "console/reply_delay.h"
#include "console/station_window.h"
#include "serial/comm.h"
#include "station/unit_listener.h"
#include "station/unit_session.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QPainter;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace kx {

namespace records {
class RecordWriter;
}  // namespace records

class TEntryField;
class TStatusBar;
struct TStatusPanel;

enum class TCloseAction { caNone, caHide, caFree, caMinimize };

class TForm_zelkor : public QWidget, public TStationWindow, public UnitListener, public UnitDriver {
    Q_OBJECT
  public:
    // The window shows session, which outlives it. restart_tftp_server is run
    // by FormShow between building the console script and resetting the
    // controls.
    TForm_zelkor(UnitSession& session, std::function<void()> restart_tftp_server,
                 QWidget* parent = nullptr);
    ~TForm_zelkor() override;

    TForm_zelkor(const TForm_zelkor&) = delete;
    TForm_zelkor& operator=(const TForm_zelkor&) = delete;

    UnitSession& session() const { return session_; }

    // The records' worker whose status the records' alarm shows and whose
    // unwritten records FormClose asks about; none until records start.
    void ShowRecordsOf(records::RecordWriter* writer) override { record_writer_ = writer; }
    records::RecordWriter* record_writer() const override { return record_writer_; }

    QWidget& Widget() override { return *this; }
    // Restores the window if it is minimized and brings it to the front.
    void RestoreAndRaise() override;

    // Appends one line to the configuration memo Memo_set: what the station
    // found at start (the images folder and its images...).
    void NoteConfiguration(const QString& line) override;
    // The memo's lines on the images: appended the first time, replaced in
    // place after that, whatever was noted since.
    void ShowImageLines(const QStringList& lines) override;

    // The controls, by the names the whole program uses.
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label_COM = nullptr;
    QComboBox* ComboBox_COM = nullptr;
    QLabel* Label_BIT = nullptr;
    QComboBox* ComboBox_BIT = nullptr;
    QPushButton* BTN_OPENCOM = nullptr;
    QLabel* ImageOn = nullptr;
    QLabel* ImageOff = nullptr;
    QPushButton* Button_reset = nullptr;
    QGroupBox* GroupBox5 = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* ComboBox_TYPE = nullptr;
    QLabel* Label_MAC = nullptr;
    TEntryField* Edit_WAN = nullptr;
    QLabel* Label4 = nullptr;
    TEntryField* Edit_sn = nullptr;
    QGroupBox* GroupBox4 = nullptr;
    QLabel* Label_info = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QPlainTextEdit* Memo_FEEDBACK = nullptr;
    QLabel* Image1 = nullptr;
    QGroupBox* GroupBox6 = nullptr;
    QPlainTextEdit* Memo_set = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QPlainTextEdit* Memo_ERROR = nullptr;
    TStatusBar* StatusBar1 = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* Timer3 = nullptr;
    // The single-shot delay before the replies the script engine holds back.
    QTimer* ReplyDelayTimer = nullptr;

    // The link's notices come through NoticeTarget, so it is built first.
    TQtNoticeTarget NoticeTarget;
    TComm Comm1;

    // Handlers.
    void FormCreate(QObject* Sender);
    void FormShow(QObject* Sender);
    void FormCloseQuery(QObject* Sender, bool& CanClose);
    void FormClose(QObject* Sender, TCloseAction& Action);
    void BTN_OPENCOMClick(QObject* Sender);
    void Button_resetClick(QObject* Sender);
    void Edit_WANKeyPress(QObject* Sender, QChar& Key);
    void Edit_WANChange(QObject* Sender);
    void Edit_snChange(QObject* Sender);
    void ComboBox_TYPEChange(QObject* Sender);
    void Timer3Timer(QObject* Sender);
    void Timer1Timer(QObject* Sender);
    void Memo_FEEDBACKChange(QObject* Sender);
    void StatusBar1DrawPanel(TStatusBar* StatusBar, QPainter& canvas, const TStatusPanel& Panel,
                             const QRect& Rect);
    void Comm1ReceiveData(TObject* Sender, const void* Buffer, std::uint16_t BufferLength);

    // Label_info: the status word in its colour, the label sized to the word.
    void SetStatusWord(const QString& word, const QColor& colour);
    // Enables or disables a control. A control that is disabled while it holds
    // the focus keeps the keyboard away from every other control: Qt would
    // pass the focus on to the next control, where a scanner's keystrokes
    // could press a button.
    void SetControlEnabled(QWidget* control, bool enabled);

    // What the session decided, shown (unit_view.cpp).
    void LogAppended(std::string_view bytes) override;
    void LogReplaced(std::string_view bytes) override;
    void LogCleared() override;
    void ErrorsChanged(std::string_view text) override;
    void StatusWordShown(std::string_view word, Rgb colour) override;
    void EntryEnabled(EntryControl control, bool enabled) override;
    void EntryTextSet(EntryField field, std::string_view text) override;
    void EntryFocused(EntryField field) override;
    void EntrySelectedAll(EntryField field) override;
    void StatusPanelShown(int panel, std::string_view text) override;
    void RunClockRunning(bool running) override;

    // What the session asks of the port and the reply wait (unit_view.cpp).
    // The wait is never cut short: its end is a deadline on the monotonic
    // clock, and a timer that fires before it (Qt timers may fire a little
    // early) is started again for the rest.
    bool SendData(std::string_view bytes) override;
    void StartReplyDelay(int milliseconds) override;
    void CancelReplyDelay() override;

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void CreateControls();
    void CreateEntryBoxes();
    void CreateInformationBoxes();
    void CreateTimers();
    void SetComm1Properties();
    void BindEvents();
    void OpenConnection();
    void CloseConnection();
    TEntryField* Field(EntryField field) const;

    UnitSession& session_;
    records::RecordWriter* record_writer_ = nullptr;
    LogTail log_tail_;
    std::unique_ptr<TReplyDelay> reply_delay_;
    std::function<void()> restart_tftp_server_;
    bool shown_ = false;
    ImageLinesPlace image_lines_;
};

}  // namespace kx
