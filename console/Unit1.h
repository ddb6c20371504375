// The station's main window, Form_zelkor of class TForm_zelkor.
//
// The window owns every control of the operator's console, the serial
// component Comm1, the timers and the station's state, and binds each
// control's events to its handler. Handlers run in the user-interface thread,
// one at a time, and read and write the controls and the state directly. The
// script engine reaches the controls and Comm1 through TWindowHost.
//
// The handlers live in three files: connection_control.cpp (open, close,
// reset), identity_entry.cpp (the WAN and serial-number fields, acceptance)
// and Unit1.cpp (the window's own life, the log, the status bar, the link).
#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

#include "comm.h"
#include "console_script.h"
#include "qt_notice_target.h"
#include "script_engine.h"
#include "station_state.h"
#include "unit_records.h"
#include "window_host.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QPainter;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace kx {

class TEntryField;
class TStatusBar;
struct TStatusPanel;

enum class TCloseAction { caNone, caHide, caFree, caMinimize };

class TForm_zelkor : public QWidget {
    Q_OBJECT
  public:
    // restart_tftp_server is run by FormShow between building the console
    // script and resetting the controls. reply_delay_ms is the script
    // engine's wait before its delayed replies; only a bench run or a test
    // shortens it.
    explicit TForm_zelkor(std::function<void()> restart_tftp_server, QWidget* parent = nullptr,
                          int reply_delay_ms = kReplyDelayMs);
    ~TForm_zelkor() override;

    TForm_zelkor(const TForm_zelkor&) = delete;
    TForm_zelkor& operator=(const TForm_zelkor&) = delete;

    // Restores the window if it is minimized and brings it to the front.
    void RestoreAndRaise();

    // Appends one line to the configuration memo Memo_set: what the station
    // found at start (the images folder and its images...).
    void NoteConfiguration(const QString& line);
    // The memo's lines on the images: appended the first time, replaced in
    // place after that, whatever was noted since.
    void ShowImageLines(const QStringList& lines);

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

    StationState Station;
    ConsoleScript Script;
    TWindowHost Host;
    ScriptEngine Engine;
    // The record of every unit (off until Records.Start).
    TUnitRecords Records{*this};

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
    // Readies the entry fields for the next unit: ComboBox_TYPE, Edit_WAN and
    // Edit_sn enabled, both fields emptied, the input focus in Edit_WAN.
    void ReadyEntryFields();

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
    void ShowRunClock();

    std::function<void()> restart_tftp_server_;
    bool shown_ = false;
    int image_lines_first_ = -1;  // the first image line's block in Memo_set
    int image_line_count_ = 0;
};

}  // namespace kx
