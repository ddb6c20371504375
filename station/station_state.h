// StationState: the one record that says where the station stands with the
// unit on the bench. It lives for the whole process and is read and written
// only in the user-interface thread.
//
//   StepIndex  -1 idle; 0..13 the console-script row awaited; the number of
//              rows (14) when every reply was sent and the boot banner is
//              awaited.
//   StartPending  a unit was accepted; the next chunk starts its run. While
//              it is true StepIndex is 0.
//   PassCount, FailCount  only grow, by one, at a verdict.
//   ElapsedTime  the run clock in days (one second is 1/86400).
//   RxChunk    the last received chunk after its line-end conversion.
#pragma once

#include <cstdint>
#include <string>

namespace kx {

struct StationState {
    std::int32_t StepIndex = -1;
    bool StartPending = false;
    std::int32_t PassCount = 0;
    std::int32_t FailCount = 0;
    double ElapsedTime = 0.0;
    std::string RxChunk;
};

}  // namespace kx
