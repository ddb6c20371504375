// The serial link's settings every station window gives its Comm1: the
// component's defaults except that flow control by XON/XOFF is off, 8 data
// bits, no parity, one stop bit. The port's name and speed are each window's.
#pragma once

#include "serial/comm.h"

namespace kx {

void SetConsoleLinkProperties(TComm& comm);

}  // namespace kx
