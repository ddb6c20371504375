#include "console/Unit1.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTextCursor>
#include <QTimer>
#include <string>
#include <utility>
#include <vector>

#include "console/close_question.h"
#include "console/comm_settings.h"
#include "console/entry_field.h"
#include "console/error_box.h"
#include "console/records_alarm.h"
#include "console/status_bar.h"
#include "console/unwritten_records_prompt.h"
#include "console/window_texts.h"

namespace kx {

TForm_zelkor::TForm_zelkor(UnitSession& session, std::function<void()> restart_tftp_server,
                           QWidget* parent)
    : QWidget(parent),
      Comm1(NoticeTarget),
      session_(session),
      restart_tftp_server_(std::move(restart_tftp_server)) {
    CreateControls();
    // Over Image1 while records wait for the disk: beside the configuration
    // memo, which tells more.
    new TRecordsAlarm(*this, QRect(720, 136, 209, 65));
    SetComm1Properties();
    // The session hears the model and the port as they stand, and every
    // change from now on.
    session_.ModelChosen(ComboBox_TYPE->currentText().toStdString());
    session_.PortNamed(Comm1.CommName());
    session_.AddListener(*this);
    session_.SetDriver(this);
    BindEvents();
    FormCreate(this);
}

TForm_zelkor::~TForm_zelkor() {
    // Stops the link threads before the notice target goes; normally FormClose
    // has done so already.
    Comm1.ClosePort();
    session_.SetDriver(nullptr);
    session_.RemoveListener(*this);
}

// Comm1 as the window's description sets it: the component's defaults except
// that flow control by XON/XOFF is off.
void TForm_zelkor::SetComm1Properties() {
    Comm1.SetCommName("COM2");
    Comm1.SetBaudRate(9600);
    SetConsoleLinkProperties(Comm1);
}

// Every handler is entered through RunHandler, so that an exception ends the
// handler with an error box and never runs into Qt's code.
void TForm_zelkor::BindEvents() {
    connect(BTN_OPENCOM, &QPushButton::clicked, this,
            [this] { RunHandler([this] { BTN_OPENCOMClick(BTN_OPENCOM); }); });
    connect(Button_reset, &QPushButton::clicked, this,
            [this] { RunHandler([this] { Button_resetClick(Button_reset); }); });
    Edit_WAN->OnKeyPress = [this](QObject* sender, QChar& key) {
        RunHandler([&] { Edit_WANKeyPress(sender, key); });
    };
    connect(Edit_WAN, &QLineEdit::textChanged, this,
            [this] { RunHandler([this] { Edit_WANChange(Edit_WAN); }); });
    connect(Edit_sn, &QLineEdit::textChanged, this,
            [this] { RunHandler([this] { Edit_snChange(Edit_sn); }); });
    connect(ComboBox_TYPE, &QComboBox::currentTextChanged, this,
            [this] { RunHandler([this] { ComboBox_TYPEChange(ComboBox_TYPE); }); });
    connect(Memo_FEEDBACK, &QPlainTextEdit::textChanged, this,
            [this] { RunHandler([this] { Memo_FEEDBACKChange(Memo_FEEDBACK); }); });
    StatusBar1->OnDrawPanel = [this](TStatusBar* bar, QPainter& canvas, const TStatusPanel& panel,
                                     const QRect& rect) {
        RunHandler([&] { StatusBar1DrawPanel(bar, canvas, panel, rect); });
    };
    connect(Timer1, &QTimer::timeout, this,
            [this] { RunHandler([this] { Timer1Timer(Timer1); }); });
    connect(Timer3, &QTimer::timeout, this,
            [this] { RunHandler([this] { Timer3Timer(Timer3); }); });
    NoticeTarget.OnNotice = [this](TNotice& notice) {
        RunHandler([&] { Comm1.HandleNotice(notice); });
    };
    Comm1.OnReceiveData = [this](TObject* sender, const void* buffer, std::uint16_t length) {
        Comm1ReceiveData(sender, buffer, length);
    };
}

void TForm_zelkor::FormCreate(QObject* /*Sender*/) {
    std::vector<std::string> ports;
    std::string ports_dir_problem;
    ListSerialPorts(ports, &ports_dir_problem);
    // The ports that simulated units announce are then missing from the list:
    // say why, so that nobody hunts for them.
    if (!ports_dir_problem.empty()) {
        qWarning("kx-station: announced ports are not listed: %s", ports_dir_problem.c_str());
    }
    for (const std::string& port : ports) ComboBox_COM->addItem(QString::fromStdString(port));
    ComboBox_COM->setCurrentIndex(ports.empty() ? -1 : 0);
}

void TForm_zelkor::FormShow(QObject* /*Sender*/) {
    session_.Shown(restart_tftp_server_);
    SetControlEnabled(Button_reset, true);
}

void TForm_zelkor::FormCloseQuery(QObject* /*Sender*/, bool& CanClose) {
    CanClose = ConfirmClose(*this);
}

void TForm_zelkor::FormClose(QObject* /*Sender*/, TCloseAction& /*Action*/) {
    // Ends the unit and releases the script; chunks still queued from the
    // closed link are dropped from now on.
    session_.WindowClosing();
    Comm1.ClosePort();
    AskAboutUnwrittenRecords(*this);
}

void TForm_zelkor::Memo_FEEDBACKChange(QObject* /*Sender*/) {
    Memo_FEEDBACK->moveCursor(QTextCursor::End);
}

void TForm_zelkor::StatusBar1DrawPanel(TStatusBar* /*StatusBar*/, QPainter& canvas,
                                       const TStatusPanel& Panel, const QRect& Rect) {
    QFont font = canvas.font();
    font.setPixelSize(24);
    canvas.setFont(font);
    canvas.setBrush(Qt::NoBrush);
    canvas.setBackgroundMode(Qt::TransparentMode);
    switch (Panel.Index) {
        case 0:
            canvas.setPen(kTextBlue);
            break;
        case 1:
            canvas.setPen(kTextGreen);
            break;
        case 2:
            canvas.setPen(kTextRed);
            break;
        case 3:
            canvas.setPen(kTextPurple);
            break;
        default:
            break;
    }
    canvas.setClipRect(Rect);
    canvas.drawText(Rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, Panel.Text);
}

void TForm_zelkor::Timer1Timer(QObject* /*Sender*/) {
    session_.ClockTick();
}

void TForm_zelkor::Comm1ReceiveData(TObject* /*Sender*/, const void* Buffer,
                                    std::uint16_t BufferLength) {
    session_.Received(Buffer == nullptr
                          ? std::string_view()
                          : std::string_view(static_cast<const char*>(Buffer), BufferLength));
}

void TForm_zelkor::SetStatusWord(const QString& word, const QColor& colour) {
    Label_info->setText(word);
    QPalette palette = Label_info->palette();
    palette.setColor(QPalette::WindowText, colour);
    Label_info->setPalette(palette);
    Label_info->adjustSize();
}

void TForm_zelkor::SetControlEnabled(QWidget* control, bool enabled) {
    const bool had_focus = !enabled && focusWidget() == control;
    control->setEnabled(enabled);
    if (had_focus) {
        if (QWidget* next = focusWidget(); next != nullptr && next != control) next->clearFocus();
    }
}

void TForm_zelkor::NoteConfiguration(const QString& line) {
    Memo_set->appendPlainText(line);
}

void TForm_zelkor::ShowImageLines(const QStringList& lines) {
    ShowImageLinesIn(*Memo_set, lines, image_lines_);
}

void TForm_zelkor::RestoreAndRaise() {
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
}

void TForm_zelkor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The window is shown once, by the program; a restore from the taskbar
    // is a spontaneous show and does not run FormShow again.
    if (!event->spontaneous() && !shown_) {
        shown_ = true;
        RunHandler([this] { FormShow(this); });
    }
}

void TForm_zelkor::closeEvent(QCloseEvent* event) {
    // A close question that ends by an exception does not let the window close.
    bool can_close = true;
    if (!RunHandler([&] { FormCloseQuery(this, can_close); }) || !can_close) {
        event->ignore();
        return;
    }
    TCloseAction action = TCloseAction::caFree;
    RunHandler([&] { FormClose(this, action); });
    if (action == TCloseAction::caNone) {
        event->ignore();
        return;
    }
    event->accept();
}

}  // namespace kx
