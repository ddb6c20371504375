#include "window_host.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QTimer>
#include <chrono>
#include <limits>

#include "Unit1.h"
#include "console_log.h"
#include "entry_field.h"
#include "status_bar.h"

namespace kx {
namespace {

QString FromAscii(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

void TWindowHost::AppendLog(std::string_view bytes) {
    AppendToLog(*form_.Memo_FEEDBACK, bytes, logTail_);
}

void TWindowHost::ReplaceLog(std::string_view bytes) {
    kx::ReplaceLog(*form_.Memo_FEEDBACK, bytes, logTail_);
}

bool TWindowHost::ErrorListHasText() const {
    return !form_.Memo_ERROR->document()->isEmpty();
}

void TWindowHost::SetVerdict(std::string_view word, Rgb colour) {
    form_.SetStatusWord(FromAscii(word), QColor(colour.red, colour.green, colour.blue));
}

void TWindowHost::SetStatusPanel(int panel, std::string_view text) {
    form_.StatusBar1->SetPanelText(panel, FromAscii(text));
}

void TWindowHost::SetRunClockEnabled(bool enabled) {
    // Enabling the clock while it runs must not restart its second.
    if (!enabled) {
        form_.Timer1->stop();
    } else if (!form_.Timer1->isActive()) {
        form_.Timer1->start();
    }
}

std::string TWindowHost::EntryText(EntryField field) const {
    const TEntryField* edit = field == EntryField::Wan ? form_.Edit_WAN : form_.Edit_sn;
    return edit->text().toUtf8().toStdString();
}

void TWindowHost::SetEntryEnabled(EntryField field, bool enabled) {
    form_.SetControlEnabled(field == EntryField::Wan ? form_.Edit_WAN : form_.Edit_sn, enabled);
}

void TWindowHost::ClearEntry(EntryField field) {
    (field == EntryField::Wan ? form_.Edit_WAN : form_.Edit_sn)->setText(QString());
}

void TWindowHost::SetModelListEnabled(bool enabled) {
    form_.SetControlEnabled(form_.ComboBox_TYPE, enabled);
}

void TWindowHost::FocusWan() {
    form_.Edit_WAN->setFocus(Qt::OtherFocusReason);
}

void TWindowHost::UnitProgrammed(std::string_view wan, std::string_view sn) {
    form_.Records.Programmed(wan, sn);
}

bool TWindowHost::SendData(std::string_view bytes) {
    if (bytes.size() > std::numeric_limits<std::uint16_t>::max()) return false;
    return form_.Comm1.SendData(bytes.data(), static_cast<std::uint16_t>(bytes.size()));
}

// The engine asks for its one reply delay; the window's may be shortened for
// a bench run.
void TWindowHost::StartReplyDelay(int /*milliseconds*/) {
    const std::chrono::milliseconds delay(form_.ReplyDelayMs());
    replyDue_ = std::chrono::steady_clock::now() + delay;
    form_.ReplyDelayTimer->start(delay);
}

bool TWindowHost::ReplyDelayOver() {
    const auto left = replyDue_ - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return true;
    form_.ReplyDelayTimer->start(std::chrono::ceil<std::chrono::milliseconds>(left));
    return false;
}

void TWindowHost::CancelReplyDelay() {
    form_.ReplyDelayTimer->stop();
}

}  // namespace kx
