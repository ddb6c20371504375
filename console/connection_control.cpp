// Opening and closing the serial port with BTN_OPENCOM, and the reset button.
// The button's caption is the only record of whether the port is open; what
// the opening, the closing and the reset mean for the unit is the session's.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "console/Unit1.h"
#include "console/window_texts.h"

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
    session_.PortNamed(Comm1.CommName());
    Comm1.SetBaudRate(baud_rate);
    Comm1.SetParity(TParity::None);
    Comm1.SetByteSize(TByteSize::_8);
    Comm1.SetStopBits(TStopBits::_1);
    // Throws ECommsError when the port cannot be opened; nothing below runs.
    Comm1.OpenPort();

    BTN_OPENCOM->setText(QString::fromUtf8(kClosePortCaption));
    SetControlEnabled(ComboBox_COM, false);
    SetControlEnabled(ComboBox_BIT, false);
    ImageOff->hide();
    ImageOn->show();
    session_.PortOpened(Comm1.CommName());
    SetControlEnabled(Button_reset, true);
}

void TForm_zelkor::CloseConnection() {
    session_.PortClosed();
    Comm1.ClosePort();
    BTN_OPENCOM->setText(QString::fromUtf8(kOpenPortCaption));
    SetControlEnabled(ComboBox_COM, true);
    SetControlEnabled(ComboBox_BIT, true);
    ImageOn->hide();
    ImageOff->show();
    SetControlEnabled(Button_reset, false);
}

void TForm_zelkor::Button_resetClick(QObject* /*Sender*/) {
    session_.Reset();
}

}  // namespace kx
