#include "unit_records.h"

#include <QComboBox>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <string_view>

#include "Unit1.h"
#include "entry_field.h"
#include "error_box.h"
#include "line_start.h"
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
    if (recorder_) recorder_->Ended(records::EndedBy::kWindowClosed, ErrorText());
    recorder_.reset();
    writer_.reset();  // lets the worker finish and stops its notices
    if (line_) line_->Stop();
    wake_.reset();
}

namespace {
const QString kLocalOnly = QStringLiteral(", locally only (no line database)");
}  // namespace

void TUnitRecords::Start(const std::filesystem::path& folder, const linedb::LineSettings& line) {
    if (Started()) return;
    wake_ = std::make_unique<TQtWake>([this] { RunHandler([this] { DeliverNotices(); }); });
    linedb::LineStart start =
        linedb::StartLine(line, folder, [this](const std::string& text) { QueueNotice(text); });
    line_ = start.sink;
    writer_ = std::make_unique<records::RecordWriter>(
        folder, [this](const std::string& text) { QueueNotice(text); }, records::HostName(),
        records::DefaultUnwrittenFolder(), std::move(start.sink));
    recorder_ = std::make_unique<records::UnitRecorder>(*writer_);
    // Through Qt's UTF-16 form: string() would narrow it through the ANSI code
    // page on Windows. With no line database the records line says the bench records locally only.
    const bool on_line = line_ != nullptr;
    form_.NoteConfiguration(QStringLiteral("Records: ") + QFileInfo(folder).filePath() +
                            (on_line || !start.memo.empty() ? QString() : kLocalOnly));
    if (!start.memo.empty()) form_.NoteConfiguration(QString::fromStdString(start.memo));
}

void TUnitRecords::Accepted() {
    accepted_ = true;
    if (recorder_) recorder_->Accepted(Context());
}

void TUnitRecords::Received(const void* buffer, std::uint16_t length) {
    if (!recorder_ || buffer == nullptr) return;
    recorder_->Received(std::string_view(static_cast<const char*>(buffer), length));
}

void TUnitRecords::Verdict(bool pass) {
    accepted_ = false;
    if (!recorder_) return;
    // A unit judged without an accepted scan carries what it was programmed with.
    records::UnitContext context = Context();
    context.wan_mac = programmed_wan_;
    context.serial_number = programmed_sn_;
    recorder_->Verdict(pass, context, ErrorText());
}

void TUnitRecords::Programmed(std::string_view wan, std::string_view sn) {
    programmed_wan_ = wan;
    programmed_sn_ = sn;
    if (accepted_) return;
    const auto shown = [](std::string_view text) {
        return text.empty() ? QStringLiteral("(none)")
                            : QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    };
    form_.NoteConfiguration(
        QStringLiteral("Programmed without an accepted identity: WAN MAC %1, serial number %2")
            .arg(shown(wan), shown(sn)));
}

void TUnitRecords::Ended(records::EndedBy cause) {
    accepted_ = false;
    if (recorder_) recorder_->Ended(cause, ErrorText());
}

void TUnitRecords::PortOpened() {
    if (recorder_) recorder_->PortOpened();
}

void TUnitRecords::QueueNotice(const std::string& line) {
    {
        const std::lock_guard lock(notice_mutex_);
        notices_.push_back(line);
    }
    wake_->Wake();
}

void TUnitRecords::DeliverNotices() {
    std::deque<std::string> lines;
    {
        const std::lock_guard lock(notice_mutex_);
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
