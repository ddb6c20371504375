#include "line_sender.h"

#include <iostream>
#include <utility>

#include "line_schema.h"

namespace kx::records {

LineSender::LineSender(LineSettings settings, const std::filesystem::path& records_folder,
                       Notify notify)
    : settings_(std::move(settings)),
      outbox_(records_folder, settings_.bench),
      database_(settings_.connection, settings_.allow_unverified_server),
      images_(settings_.images),
      notify_(std::move(notify)) {
    thread_ = std::thread([this] { Run(); });
}

LineSender::~LineSender() {
    Stop();
}

void LineSender::Stop() {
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

void LineSender::Recording(const UnitRecord& record) {
    unqueued_.push_back(
        MakeLineRow(record, settings_.bench, settings_.images.empty() ? nullptr : &images_));
    // Rows the outbox could not take before go first, in order.
    while (!unqueued_.empty()) {
        std::string error;
        if (!outbox_.Append(unqueued_.front(), &error)) {
            if (!outbox_failing_) Tell("Line database: records not queued: " + error);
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
        if (!database_.Connected() && !Reach()) {
            DropChecks();
            std::unique_lock lock(mutex_);
            rows_waiting_ = true;
            busy_ = false;
            if (wake_.wait_for(lock, std::chrono::seconds(settings_.retry_seconds),
                               [&] { return stopping_; })) {
                return;
            }
            continue;
        }
        RunChecks();
        bool more = false;
        const bool sent = SendBatch(&more);
        if (!sent || more) {
            const std::lock_guard lock(mutex_);
            rows_waiting_ = true;
        }
    }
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
        Tell("Line database: schema brought to version " + std::to_string(latest));
    }
    if (reached_ == Reached::kNo) Tell("Line database reached again");
    reached_ = Reached::kYes;
    return true;
}

void LineSender::Lost(const std::string& error) {
    database_.Disconnect();
    if (reached_ != Reached::kNo) {
        Tell("Line database not reachable: " + error + "; records wait in " +
             outbox_.file().string());
    }
    reached_ = Reached::kNo;
}

void LineSender::DropChecks() {
    std::deque<Check> dropped;
    {
        const std::lock_guard lock(mutex_);
        dropped.swap(checks_);
    }
    for (const Check& check : dropped) {
        Tell("WAN MAC " + check.wan_mac + " and serial number " + check.serial_number +
             " not checked across the line: the line database is not reachable");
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
            Tell("WAN MAC " + check.wan_mac + " and serial number " + check.serial_number +
                 " not checked across the line: " + error);
            if (!database_.Connected()) Lost(error);
            continue;
        }
        for (const LinePass& pass : found) {
            const std::string& value = pass.kind == "WAN MAC" ? check.wan_mac : check.serial_number;
            Tell("Repeated " + pass.kind + " " + value + " on the line: PASS on bench " +
                 pass.bench + ", unit started " + pass.started);
        }
    }
}

bool LineSender::SendBatch(bool* more) {
    std::vector<LineRow> rows;
    std::uintmax_t end = 0;
    std::string error;
    if (!outbox_.Unsent(kBatchRows, &rows, &end, &error)) {
        Tell("Line database: " + error);
        return false;
    }
    *more = rows.size() == kBatchRows;
    std::vector<std::string> refused;
    if (!rows.empty() && !database_.Insert(rows, &refused, &error)) {
        Lost(error);
        return false;
    }
    for (const std::string& identity : refused) {
        Tell("Line database: another PASS of " + identity +
             " is kept as not counted (the line allows one PASS per identity)");
    }
    if (!outbox_.Empty() && !outbox_.MarkSent(end, &error)) {
        Tell("Line database: " + error);
        return false;
    }
    return true;
}

void LineSender::Tell(const std::string& line) {
    std::cerr << "kx-station: " << line << "\n";
    const std::lock_guard lock(notify_mutex_);
    if (notify_) notify_(line);
}

}  // namespace kx::records
