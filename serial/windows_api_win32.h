// windows.h for the project's Windows files. Its CE_ line-error flags are
// macros, which comm.h has as constants of the same values; the macros are
// dropped so that a file can include both.
#pragma once

#include <windows.h>

#undef CE_RXOVER
#undef CE_OVERRUN
#undef CE_RXPARITY
#undef CE_FRAME
#undef CE_BREAK
