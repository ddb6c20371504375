#include "app/station_records.h"

#include <QFileInfo>
#include <QString>

#include "console/error_box.h"
#include "console/qt_wake.h"
#include "console/station_window.h"
#include "linedb/line_start.h"

namespace kx {
namespace {

const QString kLocalOnly = QStringLiteral(", locally only (no line database)");

}  // namespace

TStationRecords::TStationRecords(UnitSession& session, TStationWindow& window)
    : TStationRecords(std::vector<RecordedSession>{{&session, {}}}, window) {}

TStationRecords::TStationRecords(std::vector<RecordedSession> sessions, TStationWindow& window)
    : form_(window) {
    for (RecordedSession& source : sessions) recordings_.push_back({std::move(source), {}, {}});
}

TStationRecords::~TStationRecords() {
    for (Recording& recording : recordings_) {
        if (!recording.listener) continue;
        // A window destroyed without FormClose still ends its unit.
        UnitSession& session = *recording.source.session;
        recording.listener->WindowGone(session.errors());
        session.RemoveListener(*recording.listener);
    }
    form_.ShowRecordsOf(nullptr);
    recordings_.clear();
    writer_.reset();  // lets the worker finish and stops its notices
    if (line_) line_->Stop();
    wake_.reset();
}

void TStationRecords::Start(const std::filesystem::path& folder, const linedb::LineSettings& line) {
    if (Started()) return;
    wake_ = std::make_unique<TQtWake>([this] { RunHandler([this] { DeliverNotices(); }); });
    linedb::LineStart start =
        linedb::StartLine(line, folder, [this](const std::string& text) { QueueNotice(text); });
    line_ = start.sink;
    writer_ = std::make_unique<records::RecordWriter>(
        folder, [this](const std::string& text) { QueueNotice(text); }, records::HostName(),
        records::DefaultUnwrittenFolder(), std::move(start.sink));
    for (Recording& recording : recordings_) {
        recording.recorder = std::make_unique<records::UnitRecorder>(*writer_);
        // fixture name: set once the recorder takes it
        // recording.recorder->SetFixture(recording.source.fixture);
        recording.listener = std::make_unique<records::SessionRecords>(
            *recording.recorder, [this](const std::string& note) {
                form_.NoteConfiguration(QString::fromStdString(note));
            });
        recording.source.session->AddListener(*recording.listener);
    }
    form_.ShowRecordsOf(writer_.get());
    // Through Qt's UTF-16 form: string() would narrow it through the ANSI code
    // page on Windows. With no line database the records line says the bench records locally only.
    const bool on_line = line_ != nullptr;
    form_.NoteConfiguration(QStringLiteral("Records: ") + QFileInfo(folder).filePath() +
                            (on_line || !start.memo.empty() ? QString() : kLocalOnly));
    if (!start.memo.empty()) form_.NoteConfiguration(QString::fromStdString(start.memo));
}

void TStationRecords::QueueNotice(const std::string& line) {
    {
        const std::lock_guard lock(notice_mutex_);
        notices_.push_back(line);
    }
    wake_->Wake();
}

void TStationRecords::DeliverNotices() {
    std::deque<std::string> lines;
    {
        const std::lock_guard lock(notice_mutex_);
        lines.swap(notices_);
    }
    for (const std::string& line : lines) form_.NoteConfiguration(QString::fromStdString(line));
}

}  // namespace kx
