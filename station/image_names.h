// The two images a unit fetches from the bench's TFTP server, by the names
// the console script types at the boot loader's prompts: the boot loader
// first, then the firmware. The images folder must hold both under these
// names, and each unit's row in the line database carries their CRC-32.
#pragma once

namespace kx {

inline constexpr char kBootLoaderImage[] = "zxrouter.img";
inline constexpr char kFirmwareImage[] = "firmware.img";

}  // namespace kx
