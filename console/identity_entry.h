// The WAN MAC address's regrouping, which the window applies to a bare scan
// and the soak run expects back in the unit's programming command.
#pragma once

#include <QString>

namespace kx {

// "AABBCCDDEEFF" -> "AA:BB:CC:DD:EE:FF", the characters taken as they stand.
QString GroupInPairs(const QString& bare);

}  // namespace kx
