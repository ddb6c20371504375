// BenchScan: where each scan of the bench's one scanner goes.
//
// A bench has several fixtures, each with its own unit session, and one scan
// line. The operator first scans the label on the fixture where the unit now
// sits (a barcode of the fixture's name): that fixture is selected, and the
// unit's WAN MAC and serial number scanned next go to its session only. So an
// identity can only reach the fixture the unit is in; a rule such as "the
// next idle fixture takes the scan" would program a unit put into the wrong
// fixture with another unit's identity.
//
// A scan that names a fixture selects it when it can take a unit (its port
// open, no unit accepted and not yet judged or ended), and starts its entry
// over. Any other
// scan goes to the selected fixture as the one-unit window's fields take it:
// through the WAN field's key filter into the WAN until the WAN is
// complete, then into the serial number, which then settles. Once the
// session accepts the unit, nothing is selected. A scan with nothing selected
// is refused. Every scan ends with one NextScan report.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "station/unit_session.h"

namespace kx {

// What a NextScan says, for a window that words it in the operator's
// language.
enum class ScanNote {
    kLabel,          // scan a fixture's label
    kWan,            // the selected fixture's WAN MAC
    kSn,             // the selected fixture's serial number
    kLabelFirst,     // refused: nothing selected
    kPortClosed,     // refused: the named fixture's port is closed
    kUnitRunning,    // refused: a unit is accepted at the named fixture
    kNoEntry,        // refused: the named fixture takes no scan now
    kWanIncomplete,  // refused: not a whole WAN MAC; scan it again
    kSnTooShort,     // refused: the serial number is too short; scan it again
    kSnRefused,      // refused: the session refused the serial number
};

// Where the next scan goes, and what became of the last one.
struct NextScan {
    int fixture = -1;  // the selected fixture; -1: none, a label is wanted
    std::string note;  // what the next scan should be, or why the last was refused
    bool refused = false;
    ScanNote kind = ScanNote::kLabel;
    int named = -1;  // the fixture a refusal of its label names
    bool operator==(const NextScan&) const = default;
};

class BenchScan {
  public:
    struct Member {
        std::string name;
        UnitSession* session;
    };
    using Report = std::function<void(const NextScan&)>;

    explicit BenchScan(std::vector<Member> fixtures, Report report = {});

    // One whole scan (what the scanner typed before its Enter).
    void Scanned(std::string_view text);
    // Ends the selection when the selected fixture can no longer take a
    // unit (its port closed, say), with a refusal that says why.
    void DropIfBusy();

    int Selected() const { return selected_; }
    const NextScan& Next() const { return next_; }
    // Why fixture cannot take a unit now; empty when it can.
    std::string Busy(int fixture) const;
    // The same as a note; kLabel when it can.
    ScanNote BusyNote(int fixture) const;

    // The WAN field's key filter and capitals applied to a scan, cut to the
    // field's length; a Backspace removes the character before it.
    static std::string FilterWan(std::string_view text);
    // The serial-number field's capitals and length.
    static std::string FilterSn(std::string_view text);

  private:
    int FixtureNamed(std::string_view text) const;
    void Select(int fixture);
    void Feed(std::string_view text);
    void Tell(NextScan next);

    std::vector<Member> fixtures_;
    Report report_;
    int selected_ = -1;
    NextScan next_;
};

}  // namespace kx
