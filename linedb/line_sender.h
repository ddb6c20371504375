// LineSender: the bench's side of the line database, on a thread of its own.
//
// It is the records' line sink (records/line_sink.h): the records' worker
// hands it each record just before its first try at the day's CSV file
// (Recording), on the worker's thread. The record becomes a row appended to
// the outbox on disk there and then (a row the outbox cannot take yet waits
// in memory and goes first next time), and the sender's thread sends the
// outbox's rows in order, in batches, moving the sent mark after each batch
// the database took. An accepted unit's identity (Accepted) is looked up
// across the line before any further batch; an earlier PASS on any bench is
// a notice naming the bench and the unit's start. Nothing here ever changes
// what the station does with a unit.
//
// While the database cannot be reached, or a batch cannot be sent or marked
// (a role without the right, a full disk), the rows wait in the outbox and
// the sender tries again after retry_seconds, whatever failed. A notice
// tells each change, never each try: the line lost ("Line database not
// reachable: ...") and back ("Line database reached again"), sending stuck
// ("Line database: records not sent: ...") and going again. A row the server
// refuses for good (a value it cannot store, a CHECK added later) and an
// outbox line that is not a row are set aside in the rejects file
// (line_rejects.h), with one notice naming it, and the rows after them are
// sent. On first reaching a database the sender applies missing
// migrations, where its role may; a database it cannot bring up to date is
// treated as not reachable.
//
// Notices go to the notify function, on the sender's thread, but for the
// outbox refusing a record ("Line database: records not queued: ..."), told
// once on the records' worker's thread. Stop() ends the thread (the outbox
// keeps what was not sent) and clears notify; a call to the database in
// progress is given up at once, whatever the server does.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/notice_text.h"
#include "linedb/line_database.h"
#include "linedb/line_outbox.h"
#include "linedb/line_rejects.h"
#include "linedb/line_settings.h"
#include "records/line_sink.h"

namespace kx::linedb {

class LineSender : public records::LineSink {
  public:
    using Notify = std::function<void(const NoticeText& line)>;
    static constexpr std::size_t kBatchRows = 200;

    LineSender(LineSettings settings, const std::filesystem::path& records_folder, Notify notify);
    ~LineSender() override;
    LineSender(const LineSender&) = delete;
    LineSender& operator=(const LineSender&) = delete;

    void Accepted(const std::string& wan_mac, const std::string& serial_number) override;
    void Recording(const records::UnitRecord& record) override;

    // Ends the thread; what is unsent stays in the outbox.
    void Stop() override;
    // Waits until the outbox is empty and every check answered; false when
    // the time ran out.
    bool WaitSent(std::chrono::milliseconds limit);

    LineOutbox& outbox() { return outbox_; }

  private:
    struct Check {
        std::string wan_mac;
        std::string serial_number;
    };
    void Run();
    bool Pass(bool* more);
    bool Pause();
    bool Reach();
    void Lost(const std::string& error);
    void Failed(const std::string& error);
    void Sent();
    void DropChecks();
    void RunChecks();
    bool SendBatch(bool* more);
    bool InsertRows(const std::vector<LineRow>& rows, std::vector<LineRejects::Row>* set_aside);
    bool SetAside(const std::vector<LineRejects::Row>& rows);
    bool Mark();
    void Tell(const NoticeText& line);

    LineSettings settings_;
    LineOutbox outbox_;
    std::atomic<bool> abandon_{false};  // raised by Stop(): the database's calls give up
    LineDatabase database_;
    // The records' worker's only.
    ImageCrcs images_;
    std::deque<LineRow> unqueued_;  // rows the outbox could not take yet
    bool outbox_failing_ = false;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Check> checks_;
    bool rows_waiting_ = true;  // the outbox may hold rows from an earlier run
    bool stopping_ = false;
    bool busy_ = false;
    std::mutex notify_mutex_;
    Notify notify_;

    // The sender thread's own.
    LineRejects rejects_;
    // What the last notice said of the line: nothing yet, rows going, the
    // database not reached, a batch not sent.
    enum class Line { kNever, kSending, kUnreachable, kFailing } line_ = Line::kNever;
    bool setting_aside_ = false;  // the last batch set rows aside, and it was told
    // The database took the rows up to here; the mark is still to move.
    std::optional<std::uintmax_t> unmarked_;
    std::thread thread_;
};

}  // namespace kx::linedb
