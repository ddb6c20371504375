// The window as a listener of its unit session: each decision shown on its
// control (the log, the error list, the status word, the entry area, the
// status bar, the run clock), and the session's driver: Comm1 and the
// single-shot ReplyDelayTimer.
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTimer>
#include <limits>

#include "console/Unit1.h"
#include "console/entry_field.h"
#include "console/status_bar.h"

namespace kx {
namespace {

QString FromAscii(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

TEntryField* TForm_zelkor::Field(EntryField field) const {
    return field == EntryField::kWan ? Edit_WAN : Edit_sn;
}

void TForm_zelkor::LogAppended(std::string_view bytes) {
    AppendToLog(*Memo_FEEDBACK, bytes, log_tail_);
}

void TForm_zelkor::LogReplaced(std::string_view bytes) {
    ReplaceLog(*Memo_FEEDBACK, bytes, log_tail_);
}

void TForm_zelkor::LogCleared() {
    Memo_FEEDBACK->clear();
}

void TForm_zelkor::ErrorsChanged(std::string_view text) {
    if (text.empty()) {
        Memo_ERROR->clear();
    } else {
        Memo_ERROR->setPlainText(FromUtf8(text));
    }
}

void TForm_zelkor::StatusWordShown(std::string_view word, Rgb colour) {
    SetStatusWord(FromAscii(word), QColor(colour.red, colour.green, colour.blue));
}

void TForm_zelkor::EntryEnabled(EntryControl control, bool enabled) {
    switch (control) {
        case EntryControl::kModel:
            SetControlEnabled(ComboBox_TYPE, enabled);
            return;
        case EntryControl::kWan:
            SetControlEnabled(Edit_WAN, enabled);
            return;
        case EntryControl::kSn:
            SetControlEnabled(Edit_sn, enabled);
            return;
    }
}

void TForm_zelkor::EntryTextSet(EntryField field, std::string_view text) {
    Field(field)->setText(FromUtf8(text));
}

void TForm_zelkor::EntryFocused(EntryField field) {
    Field(field)->setFocus(Qt::OtherFocusReason);
}

void TForm_zelkor::EntrySelectedAll(EntryField field) {
    Field(field)->selectAll();
}

void TForm_zelkor::StatusPanelShown(int panel, std::string_view text) {
    StatusBar1->SetPanelText(panel, FromAscii(text));
}

void TForm_zelkor::RunClockRunning(bool running) {
    // Starting the clock while it runs must not restart its second.
    if (!running) {
        Timer1->stop();
    } else if (!Timer1->isActive()) {
        Timer1->start();
    }
}

bool TForm_zelkor::SendData(std::string_view bytes) {
    if (bytes.size() > std::numeric_limits<std::uint16_t>::max()) return false;
    return Comm1.SendData(bytes.data(), static_cast<std::uint16_t>(bytes.size()));
}

void TForm_zelkor::StartReplyDelay(int milliseconds) {
    reply_delay_->Start(milliseconds);
}

void TForm_zelkor::CancelReplyDelay() {
    reply_delay_->Cancel();
}

}  // namespace kx
