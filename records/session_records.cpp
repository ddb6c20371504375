#include "records/session_records.h"

#include <utility>

namespace kx::records {
namespace {

UnitContext Context(const UnitFacts& facts) {
    return {facts.port, facts.model, facts.wan_mac, facts.serial_number};
}

EndedBy Cause(UnitEnd cause) {
    switch (cause) {
        case UnitEnd::kReset:
            return EndedBy::kReset;
        case UnitEnd::kPortClosed:
            return EndedBy::kPortClosed;
        case UnitEnd::kWindowClosed:
            break;
    }
    return EndedBy::kWindowClosed;
}

}  // namespace

NoticeText ProgrammedWithoutAcceptanceNote(std::string_view wan, std::string_view sn) {
    NoticeText note = Notice(KX_NOTICE(
        "Notice", "Programmed without an accepted identity: WAN MAC %1, serial number %2"));
    // An empty value is shown as the word "(none)", translated with the line.
    for (const std::string_view text : {wan, sn}) {
        if (text.empty()) note.marked |= 1U << note.args.size();
        note.args.emplace_back(text.empty() ? KX_NOTICE("Notice", "(none)") : text);
    }
    return note;
}

SessionRecords::SessionRecords(UnitRecorder& recorder, Notice notice)
    : recorder_(recorder), notice_(std::move(notice)) {}

void SessionRecords::PortOpened() {
    recorder_.PortOpened();
}

void SessionRecords::UnitAccepted(const UnitFacts& facts) {
    recorder_.Accepted(Context(facts));
}

void SessionRecords::AcceptanceWithdrawn() {
    recorder_.Withdrawn();
}

void SessionRecords::BytesReceived(std::string_view bytes) {
    recorder_.Received(bytes);
}

void SessionRecords::UnitProgrammed(std::string_view wan, std::string_view sn, bool accepted) {
    if (!accepted && notice_) notice_(ProgrammedWithoutAcceptanceNote(wan, sn));
}

void SessionRecords::VerdictGiven(UnitVerdict verdict, const UnitFacts& facts,
                                  std::string_view errors) {
    recorder_.Verdict(verdict == UnitVerdict::kPass, Context(facts), std::string(errors));
}

void SessionRecords::UnitEnded(UnitEnd cause, std::string_view errors) {
    recorder_.Ended(Cause(cause), std::string(errors));
}

void SessionRecords::WindowGone(std::string_view errors) {
    while (!errors.empty() && errors.back() == '\n') errors.remove_suffix(1);
    recorder_.Ended(EndedBy::kWindowClosed, std::string(errors));
}

}  // namespace kx::records
