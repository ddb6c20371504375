// RecordWriter: the worker thread that puts the records on the disk.
//
// The user-interface thread only queues (UnitAccepted, UnitEnded), which
// never waits: not for the disk, not even for a lock. The worker, in queue order:
//   - at its start, makes the records folder and reads its day files for the
//     repeated-identity index;
//   - for an accepted unit, looks its WAN MAC and serial number up; a match
//     is a notice for the operator and a column of the unit's record;
//   - for an ended unit, writes its console log as a new file, then its line
//     in the day's file, each made durable before the next (so a line never
//     names a log that is not there), records in the order units ended.
// A record that cannot be written (full disk, folder gone, share away) stays
// queued in memory, and is tried again, before any later one, when the next
// unit ends. The first failure is a notice ("Records not written: ..."),
// repeated only after records were written again. Notices go to stderr and
// to the notify function, which runs on the worker thread.
//
// The destructor lets the worker finish what is queued, waiting at most
// kDrainLimit: a share that hangs does not keep the program from ending; what
// is still queued then is named on stderr and lost.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "line_sink.h"
#include "unit_recorder.h"

namespace kx::records {

struct WriterShared;  // the queue and the notify function, shared with the worker

class RecordWriter : public RecordSink {
  public:
    static constexpr std::chrono::seconds kDrainLimit{10};
    // Console bytes of records waiting for a disk before further ones are
    // queued without their log.
    static constexpr std::size_t kPendingLimit = std::size_t{256} << 20;

    using Notify = std::function<void(const std::string& line)>;

    // line, when given, gets each accepted identity and each record written.
    RecordWriter(std::filesystem::path folder, Notify notify, std::string host = HostName(),
                 std::shared_ptr<LineSink> line = nullptr);
    ~RecordWriter() override;
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    void UnitAccepted(std::uint64_t unit, const std::string& wanMac,
                      const std::string& serialNumber) override;
    void UnitEnded(UnitRecord record) override;

    // Waits until everything queued so far was handled (written or kept for
    // a retry); false when the time ran out.
    bool WaitIdle(std::chrono::milliseconds limit);

    const std::filesystem::path& folder() const { return folder_; }

  private:
    std::filesystem::path folder_;
    std::shared_ptr<WriterShared> shared_;
    std::thread thread_;
};

}  // namespace kx::records
