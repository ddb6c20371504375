// Opening and closing the serial port with BTN_OPENCOM, and the reset button.
// The button's caption is the only record of whether the port is open.
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "Unit1.h"
#include "entry_field.h"
#include "window_texts.h"

namespace kx {

void TForm_zelkor::BTN_OPENCOMClick(QObject* /*Sender*/) {
    if (BTN_OPENCOM->text() == QString::fromUtf8(kOpenPortCaption)) {
        OpenConnection();
    } else {
        CloseConnection();
    }
}

void TForm_zelkor::OpenConnection() {
    // Every entry of the list is a decimal number.
    const auto baud_rate = ComboBox_BIT->currentText().toUInt();
    Comm1.SetCommName(ComboBox_COM->currentText().toStdString());
    Comm1.SetBaudRate(baud_rate);
    Comm1.SetParity(TParity::None);
    Comm1.SetByteSize(TByteSize::_8);
    Comm1.SetStopBits(TStopBits::_1);
    // Throws ECommsError when the port cannot be opened; nothing below runs.
    Comm1.OpenPort();
    Records.PortOpened();

    BTN_OPENCOM->setText(QString::fromUtf8(kClosePortCaption));
    SetControlEnabled(ComboBox_COM, false);
    SetControlEnabled(ComboBox_BIT, false);
    ImageOff->hide();
    ImageOn->show();
    Memo_FEEDBACK->clear();
    Memo_ERROR->clear();
    ReadyEntryFields();
    Station.StepIndex = 0;
    Station.ElapsedTime = 0.0;
    SetControlEnabled(Button_reset, true);
    ShowRunClock();
}

void TForm_zelkor::CloseConnection() {
    Records.Ended(records::EndedBy::kPortClosed);
    Memo_FEEDBACK->clear();
    Memo_ERROR->clear();
    Comm1.ClosePort();
    // A reply still waiting belongs to the connection just closed.
    Engine.PortClosed();
    BTN_OPENCOM->setText(QString::fromUtf8(kOpenPortCaption));
    SetControlEnabled(ComboBox_COM, true);
    SetControlEnabled(ComboBox_BIT, true);
    ImageOn->hide();
    ImageOff->show();
    SetStatusWord(QString::fromLatin1(kWaitingWord), kTextBlack);
    Timer1->stop();
    SetControlEnabled(Button_reset, false);
}

void TForm_zelkor::Button_resetClick(QObject* /*Sender*/) {
    Records.Ended(records::EndedBy::kReset);
    Memo_FEEDBACK->clear();
    Memo_ERROR->clear();
    SetStatusWord(QString::fromLatin1(kWaitingWord), kTextBlack);
    ReadyEntryFields();
}

}  // namespace kx
