// A fixture's panel as a listener of its unit session, and as the session's
// driver: Comm1 and the reply wait.
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <limits>

#include "console/fixture_panel.h"

namespace kx {
namespace {

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

void TFixturePanel::LogAppended(std::string_view bytes) {
    AppendToLog(*Memo_FEEDBACK, bytes, log_tail_);
    Memo_FEEDBACK->moveCursor(QTextCursor::End);
}

void TFixturePanel::LogReplaced(std::string_view bytes) {
    ReplaceLog(*Memo_FEEDBACK, bytes, log_tail_);
    Memo_FEEDBACK->moveCursor(QTextCursor::End);
}

void TFixturePanel::LogCleared() {
    Memo_FEEDBACK->clear();
}

void TFixturePanel::ErrorsChanged(std::string_view text) {
    Memo_ERROR->setPlainText(FromUtf8(text));
}

void TFixturePanel::StatusWordShown(std::string_view word, Rgb colour) {
    Label_info->setText(QString::fromLatin1(word.data(), static_cast<qsizetype>(word.size())));
    QPalette palette = Label_info->palette();
    palette.setColor(QPalette::WindowText, QColor(colour.red, colour.green, colour.blue));
    Label_info->setPalette(palette);
    ShowStep();
}

void TFixturePanel::EntryTextSet(EntryField /*field*/, std::string_view /*text*/) {
    ShowEntry();
}

void TFixturePanel::ShowEntry() {
    const std::string& wan = session_.wan_text();
    const std::string& sn = session_.sn_text();
    if (verdict_identity_shown_ && wan.empty()) return;  // a new entry starts with its WAN
    verdict_identity_shown_ = false;
    ShowIdentity(wan, sn);
}

void TFixturePanel::ShowIdentity(const std::string& wan, const std::string& sn) {
    Label_WAN->setText(tr("WAN: %1").arg(QString::fromStdString(wan)));
    Label_SN->setText(tr("SN: %1").arg(QString::fromStdString(sn)));
}

void TFixturePanel::UnitAccepted(const UnitFacts& facts) {
    verdict_identity_shown_ = false;
    ShowIdentity(facts.wan_mac, facts.serial_number);
}

void TFixturePanel::EntryEnabled(EntryControl /*control*/, bool /*enabled*/) {
    Changed();
}

void TFixturePanel::StatusPanelShown(int panel, std::string_view text) {
    if (panel == 0) {
        Label_TIME->setText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
    } else {
        ShowCounters();
    }
    ShowStep();
}

void TFixturePanel::VerdictGiven(UnitVerdict /*verdict*/, const UnitFacts& facts,
                                 std::string_view /*errors*/) {
    // The identity the unit was programmed with stays in view with its verdict.
    ShowIdentity(facts.wan_mac, facts.serial_number);
    verdict_identity_shown_ = true;
    ShowCounters();
    Changed();
}

void TFixturePanel::UnitEnded(UnitEnd /*cause*/, std::string_view /*errors*/) {
    verdict_identity_shown_ = false;
    ShowEntry();
    Changed();
}

void TFixturePanel::ShowPort(const QString& problem) {
    const QString port = QString::fromStdString(fixture_.port);
    if (PortOpen()) {
        Label_PORT->setText(tr("%1: open").arg(port));
    } else if (problem.isEmpty()) {
        Label_PORT->setText(tr("%1: closed").arg(port));
    } else {
        Label_PORT->setText(tr("%1: closed (%2)").arg(port, problem));
    }
}

void TFixturePanel::ShowStep() {
    const int rows = static_cast<int>(session_.script().PromptList.size());
    const int step = session_.state().StepIndex;
    // An accepted unit's run: a reset or a verdict ends it.
    if (!session_.accepted() || rows == 0) {
        Label_STEP->setText(tr("Step -"));
        return;
    }
    Label_STEP->setText(tr("Step %1/%2").arg(std::min(step + 1, rows)).arg(rows));
}

void TFixturePanel::ShowCounters() {
    const StationState& state = session_.state();
    Label_COUNT->setText(tr("pass: %1   fail: %2").arg(state.PassCount).arg(state.FailCount));
}

bool TFixturePanel::SendData(std::string_view bytes) {
    if (bytes.size() > std::numeric_limits<std::uint16_t>::max()) return false;
    return Comm1.SendData(bytes.data(), static_cast<std::uint16_t>(bytes.size()));
}

void TFixturePanel::StartReplyDelay(int milliseconds) {
    reply_delay_->Start(milliseconds);
}

void TFixturePanel::CancelReplyDelay() {
    reply_delay_->Cancel();
}

}  // namespace kx
