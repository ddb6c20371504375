// TComm's line settings as a Windows DCB record.
#pragma once

#include "comm_device.h"
#include "win32_api.h"

namespace kx {

// Current with the settings' fields written: the flag word rebuilt from zero
// (fBinary set, fAbortOnError and the reserved bits clear), every field not
// named by a setting (EofChar, EvtChar...) kept as it was.
DCB LineDcb(const DCB& Current, const CommSettings& Settings);

}  // namespace kx
