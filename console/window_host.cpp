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
    AppendToLog(*form_.Memo_FEEDBACK, bytes, log_tail_);
}

void TWindowHost::ReplaceLog(std::string_view bytes) {
    kx::ReplaceLog(*form_.Memo_FEEDBACK, bytes, log_tail_);
}

bool TWindowHost::ErrorListHasText() const {
    return !form_.Memo_ERROR->document()->isEmpty();
}

void TWindowHost::SetStatusWord(std::string_view word, Rgb colour) {
    form_.SetStatusWord(FromAscii(word), QColor(colour.red, colour.green, colour.blue));
}

void TWindowHost::GiveVerdict(UnitVerdict verdict) {
    SetStatusWord(VerdictWord(verdict), VerdictColour(verdict));
    form_.Records.Verdict(verdict == UnitVerdict::kPass);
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
    const TEntryField* edit = field == EntryField::kWan ? form_.Edit_WAN : form_.Edit_sn;
    return edit->text().toUtf8().toStdString();
}

void TWindowHost::ReadyEntryFields() {
    form_.ReadyEntryFields();
}

void TWindowHost::UnitProgrammed(std::string_view wan, std::string_view sn) {
    form_.Records.Programmed(wan, sn);
}

bool TWindowHost::SendData(std::string_view bytes) {
    if (bytes.size() > std::numeric_limits<std::uint16_t>::max()) return false;
    return form_.Comm1.SendData(bytes.data(), static_cast<std::uint16_t>(bytes.size()));
}

void TWindowHost::StartReplyDelay(int milliseconds) {
    const std::chrono::milliseconds delay(milliseconds);
    reply_due_ = std::chrono::steady_clock::now() + delay;
    form_.ReplyDelayTimer->start(delay);
}

bool TWindowHost::ReplyDelayOver() {
    const auto left = reply_due_ - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return true;
    form_.ReplyDelayTimer->start(std::chrono::ceil<std::chrono::milliseconds>(left));
    return false;
}

void TWindowHost::CancelReplyDelay() {
    form_.ReplyDelayTimer->stop();
}

}  // namespace kx
