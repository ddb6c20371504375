// SessionRecords: the records' listener on a unit session. It turns what the
// session decides (a scan accepted or withdrawn, console bytes, the identity
// a unit was programmed with, the verdict, the end of a unit, the port
// opened) into a UnitRecorder's events, with the facts the session gives.
//
// A unit programmed while no scan is accepted (the port opened arms the
// script; a reset or the port opening drops the accepted scan) is recorded
// with the texts it was programmed with, as not accepted, and the notice
// callback says so in a line for the operator.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/notice_text.h"
#include "records/unit_recorder.h"
#include "station/unit_listener.h"

namespace kx::records {

class SessionRecords : public UnitListener {
  public:
    using Notice = std::function<void(const NoticeText& line)>;

    SessionRecords(UnitRecorder& recorder, Notice notice);

    void PortOpened() override;
    void UnitAccepted(const UnitFacts& facts) override;
    void AcceptanceWithdrawn() override;
    void BytesReceived(std::string_view bytes) override;
    void UnitProgrammed(std::string_view wan, std::string_view sn, bool accepted) override;
    void VerdictGiven(UnitVerdict verdict, const UnitFacts& facts,
                      std::string_view errors) override;
    void UnitEnded(UnitEnd cause, std::string_view errors) override;

    // The window went without closing: ends its unit with the session's
    // error list.
    void WindowGone(std::string_view errors);

  private:
    UnitRecorder& recorder_;
    Notice notice_;
};

// "Programmed without an accepted identity: WAN MAC ..., serial number ...",
// "(none)" for an empty text.
NoticeText ProgrammedWithoutAcceptanceNote(std::string_view wan, std::string_view sn);

}  // namespace kx::records
