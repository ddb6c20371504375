// What becomes of records not written when the window closes: FormClose asks
// the operator before anything is lost.
//
// It first gives the worker a few seconds for the record of the unit the
// closing ended. When records still wait for the disk, a box says how many,
// why, and where they are kept, and offers to save them into another folder
// (a USB stick, a share that works), as a records folder of their own. Else
// they stay in the unwritten records' file, which the next start writes out
// first. Only when they could not be kept there either does the box offer
// to close and lose them, in those words.
#pragma once

namespace kx {

class TStationWindow;

void AskAboutUnwrittenRecords(TStationWindow& window);

}  // namespace kx
