// TStationRecords: the start-up wiring of the record of every unit. It
// listens to each unit session (one, or one per fixture of a bench) through
// a records::SessionRecords of its own, which feeds the session's own
// UnitRecorder; every recorder's records go to the one RecordWriter; the writer's worker
// thread does every disk access and hands each record to the line database
// too, when one is set. Its notices (a folder that cannot be written, a
// repeated identity) come back to the window's Memo_set through the event
// loop: the worker queues each line under a mutex and wakes the
// user-interface thread (TQtWake). The note of a unit programmed without an
// accepted identity goes to Memo_set at once.
//
// Until Start() is called nothing is recorded: the tests' windows and any
// window without a records folder stay as they were.
#pragma once

#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "linedb/line_settings.h"
#include "records/line_sink.h"
#include "records/record_writer.h"
#include "records/session_records.h"
#include "records/unit_recorder.h"
#include "station/unit_session.h"

namespace kx {

class TStationWindow;
class TQtWake;

// A session whose units are recorded, and the fixture it drives (empty on a
// one-unit station).
struct RecordedSession {
    UnitSession* session;
    std::string fixture;
};

class TStationRecords {
  public:
    TStationRecords(UnitSession& session, TStationWindow& window);
    TStationRecords(std::vector<RecordedSession> sessions, TStationWindow& window);
    ~TStationRecords();
    TStationRecords(const TStationRecords&) = delete;
    TStationRecords& operator=(const TStationRecords&) = delete;

    // Records into folder from now on (once); its path is noted in Memo_set,
    // and so is the line database the records also go to, if any.
    void Start(const std::filesystem::path& folder, const linedb::LineSettings& line = {});
    bool Started() const { return writer_ != nullptr; }
    // The worker, for a test or a bench that waits for the disk.
    records::RecordWriter* Writer() const { return writer_.get(); }

  private:
    void QueueNotice(const std::string& line);  // on the worker thread
    void DeliverNotices();

    // What records one session: its recorder and the listener feeding it.
    struct Recording {
        RecordedSession source;
        std::unique_ptr<records::UnitRecorder> recorder;
        std::unique_ptr<records::SessionRecords> listener;
    };

    std::vector<Recording> recordings_;
    TStationWindow& form_;
    std::mutex notice_mutex_;
    std::deque<std::string> notices_;
    std::unique_ptr<TQtWake> wake_;
    std::shared_ptr<records::LineSink> line_;
    std::unique_ptr<records::RecordWriter> writer_;
};

}  // namespace kx
