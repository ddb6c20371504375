// UnitRecorder: what the station did with each unit, as its session reports
// it, turned into records. It runs on the user-interface thread and never
// touches the disk: it hands each record to its RecordSink (the worker) the
// moment the unit ends.
//
// A unit begins when the operator's scan is accepted. Its console log is
// every byte received from then on, as received, until it ends:
//   - at the verdict: PASS or FAIL;
//   - incomplete, by the reset button, the port closing, the acceptance of
//     another unit (a unit that lost power mid-run and was scanned again), or
//     the window closing.
// The station also gives verdicts to units nobody scanned (the port opened
// arms the script). Such a verdict is recorded too, with an empty identity
// and the bytes received since the last unit ended or the port opened.
//
// Each kept log is limited to kMaxKeptBytes; console_bytes still counts all.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "records/unit_record.h"

namespace kx::records {

// Where ended units go; RecordWriter in the program, a recorder in tests.
// The sink numbers the units: every recorder feeding one sink (the fixtures
// of a bench, one writer) takes its numbers from the same series, so that no
// two units it is handed share one.
class RecordSink {
  public:
    virtual ~RecordSink() = default;
    // The number of the next accepted unit: 1, 2, 3... from any thread.
    std::uint64_t NextUnitNumber() { return last_unit_.fetch_add(1) + 1; }
    // A unit was accepted: its identity is checked against earlier records.
    virtual void UnitAccepted(std::uint64_t unit, const std::string& wan_mac,
                              const std::string& serial_number) = 0;
    virtual void UnitEnded(UnitRecord record) = 0;

  private:
    std::atomic<std::uint64_t> last_unit_{0};
};

struct RecorderClocks {
    std::function<WallTime()> wall = [] { return std::chrono::system_clock::now(); };
    std::function<std::chrono::steady_clock::time_point()> steady = [] {
        return std::chrono::steady_clock::now();
    };
};

// What the window shows of the unit when it is accepted or judged.
struct UnitContext {
    std::string port;
    std::string model;
    std::string wan_mac;
    std::string serial_number;
};

class UnitRecorder {
  public:
    static constexpr std::size_t kMaxKeptBytes = std::size_t{64} << 20;

    explicit UnitRecorder(RecordSink& sink, RecorderClocks clocks = {});

    // The bench's fixture this recorder's units run on: every record made
    // from now on carries it (none: a station of one unit).
    void SetFixture(std::string name) { fixture_ = std::move(name); }
    const std::string& fixture() const { return fixture_; }

    void Accepted(UnitContext context);
    void Received(std::string_view bytes);
    // context describes a unit nobody scanned; a scanned unit keeps its own.
    void Verdict(bool pass, const UnitContext& context, std::string errors);
    // Ends the scanned unit, if any, as incomplete. After WindowClosed
    // nothing more is recorded.
    void Ended(EndedBy cause, std::string errors);
    void PortOpened();
    // The scanned unit's acceptance was dropped before its run (the port
    // opened and emptied the fields): it leaves no record of its own, and
    // what follows is recorded as a unit nobody scanned, bytes included.
    void Withdrawn();

    bool UnitActive() const { return active_; }

  private:
    struct Capture {
        UnitRecord record;
        std::size_t kept = 0;
        std::optional<std::chrono::steady_clock::time_point> run_start;
    };
    void Append(Capture& capture, std::string_view bytes);
    void Finish(Capture& capture);
    void DropLoose();

    RecordSink& sink_;
    RecorderClocks clocks_;
    std::string fixture_;
    bool active_ = false;
    bool closed_ = false;
    Capture current_;  // the scanned unit, while active_
    Capture loose_;    // bytes while no scanned unit is active
};

}  // namespace kx::records
