// The unit's SPI flash, as far as the boot loader and booting care.
//
// 16 MiB mapped at 0xbc000000, erased in 64 KiB blocks, in four areas:
//   0x000000-0x02ffff  u-boot       the boot loader (menu 9 writes it)
//   0x030000-0x03ffff  u-boot-env
//   0x040000-0x04ffff  factory      MAC address and serial number (setmac)
//   0x050000-0xffffff  firmware     the kernel image (menu 2 writes it)
// The model keeps no bytes: only what the firmware area holds (the factory
// image, a written one, or nothing bootable) and whether the boot loader was
// erased, which leaves the unit without anything to run after a reset.
#pragma once

#include <cstdint>
#include <string>

#include "sim/sim_step.h"

namespace kx::sim {

inline constexpr std::uint64_t kFlashSize = 0x1000000;
inline constexpr std::uint64_t kEraseBlock = 0x10000;
inline constexpr std::uint64_t kBootLoaderMax = 0x30000;  // 0x000000-0x02ffff
inline constexpr std::uint64_t kFactoryOffset = 0x40000;  // MAC and serial number
inline constexpr std::uint64_t kFirmwareOffset = 0x50000;
inline constexpr std::uint64_t kFirmwareMax = kFlashSize - kFirmwareOffset;
inline constexpr std::uint64_t kRamLoadMax = 0x2000000;  // what a TFTP load may take
// Size of the kernel image a unit leaves the factory with.
inline constexpr std::uint64_t kFactoryFirmwareSize = 3801088;

// Where an image is written and how large it may be.
struct ImageArea {
    std::uint64_t offset;
    std::uint64_t limit;
};
ImageArea AreaOf(ImageKind kind);

// Whole erase blocks, at least one, all inside the flash.
bool IsWholeBlockRange(std::uint64_t offset, std::uint64_t length);
// Names of the areas that [offset, offset + length) touches, comma-separated
// in flash order ("factory,firmware"); empty when it touches none.
std::string AreasTouched(std::uint64_t offset, std::uint64_t length);
// Erase blocks that so many bytes take, rounded up.
std::uint64_t BlocksFor(std::uint64_t bytes);

class FlashModel {
  public:
    enum class Firmware { kFactory, kWritten, kErased };

    // An erase of a whole-block range (IsWholeBlockRange).
    void Erase(std::uint64_t offset, std::uint64_t length);
    // An image of size bytes written whole into its area.
    void Write(ImageKind kind, std::uint64_t size, std::uint32_t crc32);

    Firmware firmware() const { return firmware_; }
    // The data size a booting image shows: the written firmware's, otherwise
    // the factory image's.
    std::uint64_t firmware_size() const;
    // The written firmware's CRC-32 (only meaningful when Written).
    std::uint32_t firmware_crc32() const { return firmware_crc32_; }
    bool boot_loader_erased() const { return boot_loader_erased_; }

  private:
    Firmware firmware_ = Firmware::kFactory;
    std::uint64_t firmware_size_ = 0;
    std::uint32_t firmware_crc32_ = 0;
    bool boot_loader_erased_ = false;
};

}  // namespace kx::sim
