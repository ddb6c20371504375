#include "station/bench_scan.h"

#include <algorithm>
#include <utility>

#include "station/identity_rules.h"

namespace kx {
namespace {

char Capital(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The bytes of the UTF-8 sequence starting with lead, and its UTF-16 width.
std::size_t SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;  // a stray continuation byte, taken alone
}

}  // namespace

BenchScan::BenchScan(std::vector<Member> fixtures, Report report)
    : fixtures_(std::move(fixtures)), report_(std::move(report)) {
    next_.note = "Scan a fixture's label";
}

std::string BenchScan::FilterWan(std::string_view text) {
    std::string kept;
    for (const char c : text) {
        // Every character outside ASCII fails the filter, unit by unit.
        if (static_cast<unsigned char>(c) >= 0x80 || !WanKeyAllowed(static_cast<char16_t>(c)))
            continue;
        if (c == 8) {
            if (!kept.empty()) kept.pop_back();
        } else if (c != 22 && kept.size() < static_cast<std::size_t>(kWanFullLength)) {
            kept += Capital(c);
        }
    }
    return kept;
}

std::string BenchScan::FilterSn(std::string_view text) {
    std::string kept;
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length =
            std::min(SequenceLength(static_cast<unsigned char>(text[i])), text.size() - i);
        const std::size_t width = length == 4 ? 2 : 1;
        if (units + width > static_cast<std::size_t>(kSnMaxLength)) break;
        units += width;
        for (std::size_t j = 0; j < length; ++j) kept += Capital(text[i + j]);
        i += length;
    }
    return kept;
}

int BenchScan::FixtureNamed(std::string_view text) const {
    for (std::size_t i = 0; i < fixtures_.size(); ++i) {
        if (fixtures_[i].name == text) return static_cast<int>(i);
    }
    return -1;
}

ScanNote BenchScan::BusyNote(int fixture) const {
    const UnitSession& session = *fixtures_.at(static_cast<std::size_t>(fixture)).session;
    if (!session.PortOpen()) return ScanNote::kPortClosed;
    if (session.accepted()) return ScanNote::kUnitRunning;
    if (!session.EntryEnabled(EntryControl::kWan) && !session.EntryEnabled(EntryControl::kSn))
        return ScanNote::kNoEntry;
    return ScanNote::kLabel;
}

std::string BenchScan::Busy(int fixture) const {
    switch (BusyNote(fixture)) {
        case ScanNote::kPortClosed:
            return "its port is closed";
        case ScanNote::kUnitRunning:
            return "a unit is running there";
        case ScanNote::kNoEntry:
            return "it takes no scan now";
        default:
            return {};
    }
}

void BenchScan::Scanned(std::string_view text) {
    const int named = FixtureNamed(text);
    if (named >= 0) {
        const ScanNote busy = BusyNote(named);
        if (busy != ScanNote::kLabel) {
            NextScan refusal = next_;
            refusal.refused = true;
            refusal.kind = busy;
            refusal.named = named;
            refusal.note =
                "Fixture " + fixtures_[named].name + " cannot take a unit: " + Busy(named);
            Tell(std::move(refusal));
            return;
        }
        Select(named);
        return;
    }
    if (selected_ < 0) {
        Tell({-1, "Scan the fixture's label first", true, ScanNote::kLabelFirst});
        return;
    }
    Feed(text);
}

void BenchScan::DropIfBusy() {
    if (selected_ < 0) return;
    const ScanNote busy = BusyNote(selected_);
    if (busy == ScanNote::kLabel) return;
    const int named = selected_;
    selected_ = -1;
    Tell({-1, "Fixture " + fixtures_[named].name + ": " + Busy(named), true, busy, named});
}

void BenchScan::Select(int fixture) {
    selected_ = fixture;
    UnitSession& session = *fixtures_[static_cast<std::size_t>(fixture)].session;
    session.WanTextChanged("");
    session.SnTextChanged("");
    Tell({fixture, "WAN MAC", false, ScanNote::kWan});
}

void BenchScan::Feed(std::string_view text) {
    UnitSession& session = *fixtures_[static_cast<std::size_t>(selected_)].session;
    if (!IsCompleteWan(session.wan_text())) {
        session.WanTextChanged(FilterWan(text));
        if (IsCompleteWan(session.wan_text())) {
            Tell({selected_, "serial number", false, ScanNote::kSn});
        } else {
            Tell({selected_, "Not a WAN MAC address: scan the WAN MAC again", true,
                  ScanNote::kWanIncomplete});
        }
        return;
    }
    const std::string sn = FilterSn(text);
    session.SnTextChanged(sn);
    session.SnSettled();
    if (session.accepted()) {
        selected_ = -1;
        Tell({-1, "Scan a fixture's label", false, ScanNote::kLabel});
        return;
    }
    if (IsCompleteSn(sn)) {
        Tell({selected_, "Serial number refused: scan the serial number again", true,
              ScanNote::kSnRefused});
    } else {
        Tell({selected_, "Serial number too short: scan the serial number again", true,
              ScanNote::kSnTooShort});
    }
}

void BenchScan::Tell(NextScan next) {
    next_ = std::move(next);
    if (report_) report_(next_);
}

}  // namespace kx
