// TUnitRecords: the window's side of the record of every unit. The handlers
// report what happened (a unit accepted, console bytes received, the engine
// run, a reset, the port opened or closed, the window closed); this turns the
// reports into a UnitRecorder's events, with what the controls show, and
// hands the records to a RecordWriter, whose worker thread does every disk
// access. Its notices (a folder that cannot be written, a repeated identity)
// come back to Memo_set through the event loop: the worker queues each line
// under a mutex and wakes the user-interface thread (TQtWake).
//
// Until Start() is called nothing is recorded: the tests' windows and any
// window without a records folder stay as they were.
#pragma once

#include <QString>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "line_settings.h"
#include "line_sink.h"
#include "record_writer.h"
#include "unit_recorder.h"

namespace kx {

class TForm_zelkor;
class TQtWake;

class TUnitRecords {
  public:
    explicit TUnitRecords(TForm_zelkor& form);
    ~TUnitRecords();
    TUnitRecords(const TUnitRecords&) = delete;
    TUnitRecords& operator=(const TUnitRecords&) = delete;

    // Records into folder from now on (once); its path is noted in Memo_set,
    // and so is the line database the records also go to, if any.
    void Start(const std::filesystem::path& folder, const records::LineSettings& line = {});
    bool Started() const { return recorder_ != nullptr; }
    // The worker, for a test or a bench that waits for the disk.
    records::RecordWriter* Writer() const { return writer_.get(); }

    // Timer3Timer accepted the unit in the entry fields.
    void Accepted();
    // Comm1ReceiveData got a chunk; called before the engine sees it.
    void Received(const void* buffer, std::uint16_t length);
    // The engine ran (a chunk or the end of a reply delay): a verdict?
    void AfterEngine();
    // A reset, a closing port or window ends the unit; called before the
    // handler empties the error list.
    void Ended(records::EndedBy cause);
    void PortOpened();

  private:
    records::UnitContext Context() const;
    std::string ErrorText() const;
    void QueueNotice(const std::string& line);  // on the worker thread
    void DeliverNotices();

    TForm_zelkor& form_;
    std::mutex noticeMutex_;
    std::deque<std::string> notices_;
    std::unique_ptr<TQtWake> wake_;
    std::shared_ptr<records::LineSink> line_;
    std::unique_ptr<records::RecordWriter> writer_;
    std::unique_ptr<records::UnitRecorder> recorder_;
    std::int32_t seenPass_ = 0;
    std::int32_t seenFail_ = 0;
};

}  // namespace kx
