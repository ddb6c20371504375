// TComm's line settings as a Windows DCB record.
#pragma once

#include "serial/comm_device.h"
#include "serial/windows_api_win32.h"

namespace kx {

// The DCB current with the settings' fields written: the flag word rebuilt from zero
// (fBinary set, fAbortOnError and the reserved bits clear), every field not
// named by a setting (EofChar, EvtChar...) kept as it was.
DCB LineDcb(const DCB& current, const CommSettings& settings);

}  // namespace kx
