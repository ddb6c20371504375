// TUnitRecords: the window's side of the record of every unit. The handlers
// and the engine (through TWindowHost) report what happened (a unit accepted,
// console bytes received, the identity a unit was programmed with, the
// verdict, a reset, the port opened or closed, the window closed); this turns the
// reports into a UnitRecorder's events, with what the controls show, and
// hands the records to a RecordWriter, whose worker thread does every disk
// access. Its notices (a folder that cannot be written, a repeated identity)
// come back to Memo_set through the event loop: the worker queues each line
// under a mutex and wakes the user-interface thread (TQtWake).
//
// A unit programmed while no scan is accepted (the port opened arms the
// script; a reset ends the accepted unit but not its run) is recorded with
// the texts it was programmed with, as not accepted, and Memo_set says so.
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
#include <string_view>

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
    void Start(const std::filesystem::path& folder, const linedb::LineSettings& line = {});
    bool Started() const { return recorder_ != nullptr; }
    // The worker, for a test or a bench that waits for the disk.
    records::RecordWriter* Writer() const { return writer_.get(); }

    // Timer3Timer accepted the unit in the entry fields.
    void Accepted();
    // Comm1ReceiveData got a chunk; called before the engine sees it.
    void Received(const void* buffer, std::uint16_t length);
    // The engine gave its verdict on the unit.
    void Verdict(bool pass);
    // The programming command went out with these texts.
    void Programmed(std::string_view wan, std::string_view sn);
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
    std::mutex notice_mutex_;
    std::deque<std::string> notices_;
    std::unique_ptr<TQtWake> wake_;
    std::shared_ptr<records::LineSink> line_;
    std::unique_ptr<records::RecordWriter> writer_;
    std::unique_ptr<records::UnitRecorder> recorder_;
    // A scan was accepted and its unit has not ended.
    bool accepted_ = false;
    // What the last programming command carried: the identity of a unit
    // judged while no scan is accepted.
    std::string programmed_wan_;
    std::string programmed_sn_;
};

}  // namespace kx
