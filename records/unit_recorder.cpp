#include "records/unit_recorder.h"

#include <utility>

#include "records/unit_id.h"

namespace kx::records {

UnitRecorder::UnitRecorder(RecordSink& sink, RecorderClocks clocks)
    : sink_(sink), clocks_(std::move(clocks)) {}

void UnitRecorder::Accepted(UnitContext context) {
    if (closed_) return;
    if (active_) {
        current_.record.outcome = Outcome::kIncomplete;
        current_.record.ended_by = EndedBy::kNewUnitAccepted;
        Finish(current_);
    }
    DropLoose();
    current_ = Capture{};
    UnitRecord& record = current_.record;
    record.unit = sink_.NextUnitNumber();
    record.id = NewUnitId();
    record.start = clocks_.wall();
    record.port = std::move(context.port);
    record.model = std::move(context.model);
    record.wan_mac = std::move(context.wan_mac);
    record.serial_number = std::move(context.serial_number);
    active_ = true;
    sink_.UnitAccepted(record.unit, record.wan_mac, record.serial_number);
}

void UnitRecorder::Received(std::string_view bytes) {
    if (closed_ || bytes.empty()) return;
    Append(active_ ? current_ : loose_, bytes);
}

void UnitRecorder::Append(Capture& capture, std::string_view bytes) {
    if (!capture.run_start) {
        capture.run_start = clocks_.steady();
        if (&capture == &loose_) capture.record.start = clocks_.wall();
    }
    capture.record.console_bytes += bytes.size();
    const std::size_t room = kMaxKeptBytes - capture.kept;
    if (room == 0) return;
    capture.record.console.emplace_back(bytes.substr(0, room));
    capture.kept += capture.record.console.back().size();
}

void UnitRecorder::Verdict(bool pass, const UnitContext& context, std::string errors) {
    if (closed_) return;
    Capture* capture = &current_;
    if (!active_) {
        // Nobody scanned this unit: it is judged on the bytes since the last
        // unit ended.
        capture = &loose_;
        UnitRecord& record = loose_.record;
        if (!loose_.run_start) record.start = clocks_.wall();
        record.port = context.port;
        record.model = context.model;
        record.wan_mac = context.wan_mac;
        record.serial_number = context.serial_number;
    }
    capture->record.outcome = pass ? Outcome::kPass : Outcome::kFail;
    capture->record.ended_by = EndedBy::kVerdict;
    capture->record.errors = std::move(errors);
    Finish(*capture);
    active_ = false;
    DropLoose();
}

void UnitRecorder::Ended(EndedBy cause, std::string errors) {
    if (closed_) return;
    if (active_) {
        current_.record.outcome = Outcome::kIncomplete;
        current_.record.ended_by = cause;
        current_.record.errors = std::move(errors);
        Finish(current_);
        active_ = false;
    }
    DropLoose();
    if (cause == EndedBy::kWindowClosed) closed_ = true;
}

void UnitRecorder::PortOpened() {
    if (!active_) DropLoose();
}

void UnitRecorder::Withdrawn() {
    if (closed_ || !active_) return;
    active_ = false;
    DropLoose();
    loose_.record.console = std::move(current_.record.console);
    loose_.record.console_bytes = current_.record.console_bytes;
    loose_.kept = current_.kept;
    loose_.run_start = current_.run_start;
    if (loose_.run_start) loose_.record.start = current_.record.start;
    current_ = Capture{};
}

void UnitRecorder::Finish(Capture& capture) {
    capture.record.fixture = fixture_;
    if (capture.record.id.empty()) capture.record.id = NewUnitId();  // nobody scanned it
    capture.record.end = clocks_.wall();
    if (capture.run_start) {
        capture.record.run_time = std::chrono::duration_cast<std::chrono::milliseconds>(
            clocks_.steady() - *capture.run_start);
    }
    sink_.UnitEnded(std::move(capture.record));
    capture = Capture{};
}

void UnitRecorder::DropLoose() {
    loose_ = Capture{};
}

}  // namespace kx::records
