// RecordWriter: the worker thread that puts the records on the disk.
//
// The user-interface thread only queues (UnitAccepted, UnitEnded), which
// never waits: not for the disk, not even for a lock. The worker, in queue order:
//   - at its start, makes the records folder, reads its day files for the
//     repeated-identity index, and writes out first the records an earlier
//     run could not write (kept in the unwritten records' file);
//   - for an accepted unit, looks its WAN MAC and serial number up; a match
//     is a notice for the operator and a column of the unit's record;
//   - for an ended unit, writes its console log as a new file, then its line
//     in the day's file, each made durable before the next (so a line never
//     names a log that is not there), records in the order units ended.
// The worker never waits on the day file's lock for longer than kLockWait.
// A record that cannot be written (full disk, folder gone, share away, a
// file another program keeps locked) stays queued, is kept in the unwritten
// records' file (unwritten_records.h), and is tried again, before any later
// one, every few seconds and when the next unit ends. The first failure is a
// notice ("Records not written: ..."), repeated only after records were
// written again. Notices go to stderr and to the notify function, which runs
// on the worker thread; Status() tells how many records wait and why.
//
// The destructor lets the worker finish what is queued, waiting at most
// kDrainLimit: a share that hangs does not keep the program from ending.
// What is still unwritten then is in the unwritten records' file.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "records/line_sink.h"
#include "records/unit_recorder.h"
#include "records/unwritten_records.h"
#include "records/writer_queue.h"

namespace kx::records {

class RecordWriter : public RecordSink {
  public:
    static constexpr std::chrono::seconds kDrainLimit{10};
    // Console bytes of records waiting for a disk before further ones are
    // queued without their log.
    static constexpr std::size_t kPendingLimit = std::size_t{256} << 20;

    using Notify = WriterShared::Notify;

    // unwritten_folder holds the unwritten records' file (empty: records
    // that cannot be written are not kept past the end of the program). line,
    // when given, gets each accepted identity and each record written.
    RecordWriter(std::filesystem::path folder, Notify notify, std::string host = HostName(),
                 const std::filesystem::path& unwritten_folder = DefaultUnwrittenFolder(),
                 std::shared_ptr<LineSink> line = nullptr);
    ~RecordWriter() override;
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    void UnitAccepted(std::uint64_t unit, const std::string& wan_mac,
                      const std::string& serial_number) override;
    void UnitEnded(UnitRecord record) override;

    // Writes every unwritten record into another records folder (queued like
    // a unit; WaitIdle, then Status, tells how it went).
    void SaveUnwrittenTo(std::filesystem::path folder);

    // Waits until everything queued so far was handled (written or kept for
    // a retry); false when the time ran out.
    bool WaitIdle(std::chrono::milliseconds limit);

    // The worker's status after the last thing it handled.
    WriterStatus Status() const;

    const std::filesystem::path& folder() const { return folder_; }

  private:
    std::filesystem::path folder_;
    std::shared_ptr<WriterShared> shared_;
    std::thread thread_;
};

}  // namespace kx::records
