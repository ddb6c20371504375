#include "unit_records.h"

#include <QComboBox>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <string_view>

#include "Unit1.h"
#include "entry_field.h"
#include "error_box.h"
#include "qt_wake.h"

namespace kx {
namespace {

std::string Utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

}  // namespace

TUnitRecords::TUnitRecords(TForm_zelkor& form) : form_(form) {}

TUnitRecords::~TUnitRecords() {
    // A window destroyed without FormClose still ends its unit.
    if (recorder_) recorder_->Ended(records::EndedBy::WindowClosed, ErrorText());
    recorder_.reset();
    writer_.reset();  // lets the worker finish and stops its notices
    wake_.reset();
}

void TUnitRecords::Start(const std::filesystem::path& folder) {
    if (Started()) return;
    wake_ = std::make_unique<TQtWake>([this] { RunHandler([this] { DeliverNotices(); }); });
    writer_ = std::make_unique<records::RecordWriter>(
        folder, [this](const std::string& line) { QueueNotice(line); });
    recorder_ = std::make_unique<records::UnitRecorder>(*writer_);
    seenPass_ = form_.Station.PassCount;
    seenFail_ = form_.Station.FailCount;
    // Through Qt's UTF-16 form: string() would narrow it through the ANSI code page on Windows.
    form_.NoteConfiguration(QStringLiteral("Records: ") + QFileInfo(folder).filePath());
}

void TUnitRecords::Accepted() {
    if (recorder_) recorder_->Accepted(Context());
}

void TUnitRecords::Received(const void* buffer, std::uint16_t length) {
    if (!recorder_ || buffer == nullptr) return;
    recorder_->Received(std::string_view(static_cast<const char*>(buffer), length));
}

void TUnitRecords::AfterEngine() {
    if (!recorder_) return;
    const StationState& station = form_.Station;
    if (station.PassCount == seenPass_ && station.FailCount == seenFail_) return;
    const bool pass = station.PassCount != seenPass_;
    seenPass_ = station.PassCount;
    seenFail_ = station.FailCount;
    recorder_->Verdict(pass, Context(), ErrorText());
}

void TUnitRecords::Ended(records::EndedBy cause) {
    if (recorder_) recorder_->Ended(cause, ErrorText());
}

void TUnitRecords::PortOpened() {
    if (recorder_) recorder_->PortOpened();
}

void TUnitRecords::QueueNotice(const std::string& line) {
    {
        const std::lock_guard lock(noticeMutex_);
        notices_.push_back(line);
    }
    wake_->Wake();
}

void TUnitRecords::DeliverNotices() {
    std::deque<std::string> lines;
    {
        const std::lock_guard lock(noticeMutex_);
        lines.swap(notices_);
    }
    for (const std::string& line : lines) form_.NoteConfiguration(QString::fromStdString(line));
}

records::UnitContext TUnitRecords::Context() const {
    return {form_.Comm1.CommName(), Utf8(form_.ComboBox_TYPE->currentText()),
            Utf8(form_.Edit_WAN->text()), Utf8(form_.Edit_sn->text())};
}

std::string TUnitRecords::ErrorText() const {
    QString text = form_.Memo_ERROR->toPlainText();
    while (text.endsWith(u'\n')) text.chop(1);
    return Utf8(text);
}

}  // namespace kx
