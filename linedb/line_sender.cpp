#include "linedb/line_sender.h"

#include <iostream>
#include <utility>

#include "linedb/line_schema.h"

namespace kx::linedb {

LineSender::LineSender(LineSettings settings, const std::filesystem::path& records_folder,
                       Notify notify)
    : settings_(std::move(settings)),
      outbox_(records_folder, settings_.bench),
      database_(settings_.connection, settings_.allow_unverified_server, &abandon_),
      images_(settings_.images),
      notify_(std::move(notify)),
      rejects_(outbox_.file()) {
    thread_ = std::thread([this] { Run(); });
}

LineSender::~LineSender() {
    Stop();
}

void LineSender::Stop() {
    abandon_ = true;
    {
        const std::lock_guard lock(notify_mutex_);
        notify_ = nullptr;
    }
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void LineSender::Accepted(const std::string& wan_mac, const std::string& serial_number) {
    if (wan_mac.empty() && serial_number.empty()) return;
    {
        const std::lock_guard lock(mutex_);
        checks_.push_back({wan_mac, serial_number});
    }
    wake_.notify_all();
}

void LineSender::Recording(const records::UnitRecord& record) {
    unqueued_.push_back(
        MakeLineRow(record, settings_.bench, settings_.images.empty() ? nullptr : &images_));
    // Rows the outbox could not take before go first, in order.
    while (!unqueued_.empty()) {
        std::string error;
        if (!outbox_.Append(unqueued_.front(), &error)) {
            if (!outbox_failing_)
                Tell(Notice(KX_NOTICE("Notice", "Line database: records not queued: %1"), {error}));
            outbox_failing_ = true;
            break;
        }
        outbox_failing_ = false;
        unqueued_.pop_front();
    }
    {
        const std::lock_guard lock(mutex_);
        rows_waiting_ = true;
    }
    wake_.notify_all();
}

bool LineSender::WaitSent(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        {
            const std::lock_guard lock(mutex_);
            if (!busy_ && !rows_waiting_ && checks_.empty() && outbox_.Empty()) return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void LineSender::Run() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            busy_ = false;
            wake_.wait(lock, [&] { return stopping_ || !checks_.empty() || rows_waiting_; });
            if (stopping_) return;
            busy_ = true;
            rows_waiting_ = false;
        }
        bool more = false;
        const bool sent = Pass(&more);
        if (sent && !more) continue;
        {
            const std::lock_guard lock(mutex_);
            rows_waiting_ = true;
        }
        if (!sent && Pause()) return;
    }
}

// One try: the database reached if need be, the checks, a batch. False when
// something failed and the sender should wait before the next.
bool LineSender::Pass(bool* more) {
    if (!database_.Connected() && !Reach()) {
        DropChecks();
        return false;
    }
    RunChecks();
    if (!database_.Connected()) return false;
    return SendBatch(more);
}

// Waits retry_seconds; true when the sender is stopping.
bool LineSender::Pause() {
    std::unique_lock lock(mutex_);
    busy_ = false;
    return wake_.wait_for(lock, std::chrono::seconds(settings_.retry_seconds),
                          [&] { return stopping_; });
}

bool LineSender::Reach() {
    std::string error;
    if (!database_.Connect(&error)) {
        Lost(error);
        return false;
    }
    const int latest = static_cast<int>(LineMigrations().size());
    const int version = database_.SchemaVersion(&error);
    if (version < 0) {
        Lost(error);
        return false;
    }
    if (version < latest) {
        int applied = 0;
        if (!database_.Migrate(&applied, &error)) {
            Lost("its schema is at version " + std::to_string(version) + " of " +
                 std::to_string(latest) + " and cannot be brought up to date (" + error +
                 "); run kx-station --init-line-db as the database's owner");
            return false;
        }
        Tell(Notice(KX_NOTICE("Notice", "Line database: schema brought to version %1"),
                    {std::to_string(latest)}));
    }
    return true;
}

void LineSender::Lost(const std::string& error) {
    database_.Disconnect();
    if (abandon_) return;  // stopping: nothing was lost
    if (line_ != Line::kUnreachable) {
        Tell(Notice(KX_NOTICE("Notice", "Line database not reachable: %1; records wait in %2"),
                    {error, outbox_.file().string()}));
    }
    line_ = Line::kUnreachable;
}

// A batch not sent while the database is there (the role, the outbox, the
// mark, the rejects file).
void LineSender::Failed(const std::string& error) {
    if (line_ != Line::kFailing) {
        Tell(Notice(KX_NOTICE("Notice", "Line database: records not sent: %1; they wait in %2"),
                    {error, outbox_.file().string()}));
    }
    line_ = Line::kFailing;
}

// A batch went through: the line is back, if it was away.
void LineSender::Sent() {
    if (line_ == Line::kUnreachable)
        Tell(Notice(KX_NOTICE("Notice", "Line database reached again")));
    if (line_ == Line::kFailing)
        Tell(Notice(KX_NOTICE("Notice", "Line database: records sent again")));
    line_ = Line::kSending;
}

void LineSender::DropChecks() {
    std::deque<Check> dropped;
    {
        const std::lock_guard lock(mutex_);
        dropped.swap(checks_);
    }
    for (const Check& check : dropped) {
        Tell(Notice(KX_NOTICE("Notice",
                              "WAN MAC %1 and serial number %2 not checked across the "
                              "line: the line database is not reachable"),
                    {check.wan_mac, check.serial_number}));
    }
}

void LineSender::RunChecks() {
    for (;;) {
        Check check;
        {
            const std::lock_guard lock(mutex_);
            if (checks_.empty()) return;
            check = std::move(checks_.front());
            checks_.pop_front();
        }
        std::vector<LinePass> found;
        std::string error;
        if (!database_.FindPasses(check.wan_mac, check.serial_number, &found, &error)) {
            Tell(
                Notice(KX_NOTICE("Notice",
                                 "WAN MAC %1 and serial number %2 not checked across the line: %3"),
                       {check.wan_mac, check.serial_number, error}));
            if (!database_.Connected()) Lost(error);
            continue;
        }
        for (const LinePass& pass : found) {
            const bool wan = pass.kind == "WAN MAC";
            Tell(Notice(wan ? KX_NOTICE("Notice",
                                        "Repeated WAN MAC %1 on the line: PASS on "
                                        "bench %2, unit started %3")
                            : KX_NOTICE("Notice",
                                        "Repeated serial number %1 on the line: PASS "
                                        "on bench %2, unit started %3"),
                        {wan ? check.wan_mac : check.serial_number, pass.bench, pass.started}));
        }
    }
}

bool LineSender::SendBatch(bool* more) {
    // A batch the database took before still waits for its mark.
    if (!Mark()) return false;
    std::vector<LineRow> rows;
    std::vector<std::string> unreadable;
    std::uintmax_t end = 0;
    std::string error;
    if (!outbox_.Unsent(kBatchRows, &rows, &unreadable, &end, &error)) {
        Failed(error);
        return false;
    }
    *more = rows.size() + unreadable.size() == kBatchRows;
    std::vector<LineRejects::Row> set_aside;
    set_aside.reserve(unreadable.size());
    for (std::string& line : unreadable) {
        set_aside.push_back({std::move(line), "not a row of the outbox"});
    }
    if (!InsertRows(rows, &set_aside) || !SetAside(set_aside)) return false;
    if (set_aside.empty() && !rows.empty()) setting_aside_ = false;
    unmarked_ = end;
    if (!Mark()) return false;
    Sent();
    return true;
}

// Sends the rows. A row the server refuses for good spoils its statement:
// the rows then go one by one, and each refused one joins set_aside with the
// server's reason. False when the rows could not be sent.
bool LineSender::InsertRows(const std::vector<LineRow>& rows,
                            std::vector<LineRejects::Row>* set_aside) {
    std::vector<std::string> refused;
    std::string error;
    bool sent = database_.Insert(rows, &refused, &error);
    if (!sent && database_.RowRefused()) {
        sent = true;
        for (const LineRow& row : rows) {
            if (database_.Insert({row}, &refused, &error)) continue;
            sent = database_.RowRefused();
            if (!sent) break;
            std::string line = EncodeLineRow(row);
            line.pop_back();
            set_aside->push_back({std::move(line), error});
        }
    }
    // Told even when the batch stops part way: those rows are in, and are
    // not refused again when sent again.
    for (const std::string& identity : refused) {
        Tell(Notice(KX_NOTICE("Notice",
                              "Line database: another PASS of %1 is kept as not counted "
                              "(the line allows one PASS per identity)"),
                    {identity}));
    }
    if (!sent && database_.Connected()) Failed(error);
    if (!sent && !database_.Connected()) Lost(error);
    return sent;
}

// Writes the rows set aside; told once until a batch sets none aside.
bool LineSender::SetAside(const std::vector<LineRejects::Row>& rows) {
    if (rows.empty()) return true;
    std::string error;
    if (!rejects_.Add(rows, &error)) {
        Failed(error);
        return false;
    }
    if (!setting_aside_) {
        Tell(Notice(KX_NOTICE("Notice", "Line database: records set aside in %1: %2"),
                    {rejects_.file().string(), rows.front().reason}));
    }
    setting_aside_ = true;
    return true;
}

// Moves the sent mark past the rows the database took.
bool LineSender::Mark() {
    if (!unmarked_) return true;
    std::string error;
    if (!outbox_.Empty() && !outbox_.MarkSent(*unmarked_, &error)) {
        Failed(error);
        return false;
    }
    unmarked_.reset();
    return true;
}

void LineSender::Tell(const NoticeText& line) {
    std::cerr << "kx-station: " << line.English() << "\n";
    const std::lock_guard lock(notify_mutex_);
    if (notify_) notify_(line);
}

}  // namespace kx::linedb
