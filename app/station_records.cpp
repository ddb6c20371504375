#include "app/station_records.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QString>

#include "console/Unit1.h"
#include "console/error_box.h"
#include "console/qt_wake.h"
#include "console/translated_notice.h"
#include "linedb/line_start.h"

namespace kx {

TStationRecords::TStationRecords(UnitSession& session, TForm_zelkor& form)
    : session_(session), form_(form) {}

TStationRecords::~TStationRecords() {
    if (listener_) {
        // A window destroyed without FormClose still ends its unit.
        listener_->WindowGone(session_.errors());
        session_.RemoveListener(*listener_);
    }
    form_.ShowRecordsOf(nullptr);
    listener_.reset();
    recorder_.reset();
    writer_.reset();  // lets the worker finish and stops its notices
    if (line_) line_->Stop();
    wake_.reset();
}

void TStationRecords::Start(const std::filesystem::path& folder, const linedb::LineSettings& line) {
    if (Started()) return;
    wake_ = std::make_unique<TQtWake>([this] { RunHandler([this] { DeliverNotices(); }); });
    linedb::LineStart start =
        linedb::StartLine(line, folder, [this](const NoticeText& text) { QueueNotice(text); });
    line_ = start.sink;
    writer_ = std::make_unique<records::RecordWriter>(
        folder, [this](const NoticeText& text) { QueueNotice(text); }, records::HostName(),
        records::DefaultUnwrittenFolder(), std::move(start.sink));
    recorder_ = std::make_unique<records::UnitRecorder>(*writer_);
    listener_ = std::make_unique<records::SessionRecords>(
        *recorder_,
        [this](const NoticeText& note) { form_.NoteConfiguration(TranslatedNotice(note)); });
    session_.AddListener(*listener_);
    form_.ShowRecordsOf(writer_.get());
    // Through Qt's UTF-16 form: string() would narrow it through the ANSI code
    // page on Windows. With no line database the records line says the bench records locally only.
    const bool on_line = line_ != nullptr;
    const QString path = QFileInfo(folder).filePath();
    form_.NoteConfiguration(
        on_line || !start.memo.empty()
            ? QCoreApplication::translate("Records", "Records: %1").arg(path)
            : QCoreApplication::translate("Records", "Records: %1, locally only (no line database)")
                  .arg(path));
    for (const NoticeText& note : start.notices) form_.NoteConfiguration(TranslatedNotice(note));
}

void TStationRecords::QueueNotice(const NoticeText& line) {
    {
        const std::lock_guard lock(notice_mutex_);
        notices_.push_back(line);
    }
    wake_->Wake();
}

void TStationRecords::DeliverNotices() {
    std::deque<NoticeText> lines;
    {
        const std::lock_guard lock(notice_mutex_);
        lines.swap(notices_);
    }
    for (const NoticeText& line : lines) form_.NoteConfiguration(TranslatedNotice(line));
}

}  // namespace kx
