/*
 * Answers questions about the flash layout and keeps the FlashModel's state as erases and writes
 * happen. The free functions check erase ranges, name the areas a range overlaps and round byte
 * counts up to erase blocks. FlashModel keeps no data, only whether the boot-loader area was
 * erased and which of three states the firmware area is in.
 */
#include "sim/flash_model.h"

#include <array>

namespace kx::sim {
namespace {

struct Region {
    std::uint64_t begin, end;
    const char* name;
};

// The ranges are half-open, contiguous and in address order, so AreasTouched lists names in flash
// order.
constexpr std::array<Region, 4> kRegions = {{
    {0, kBootLoaderMax, "u-boot"},
    {kBootLoaderMax, kFactoryOffset, "u-boot-env"},
    {kFactoryOffset, kFirmwareOffset, "factory"},
    {kFirmwareOffset, kFlashSize, "firmware"},
}};

}  // namespace

ImageArea AreaOf(ImageKind kind) {
    return kind == ImageKind::kBootLoader ? ImageArea{0, kBootLoaderMax}
                                          : ImageArea{kFirmwareOffset, kFirmwareMax};
}

bool IsWholeBlockRange(std::uint64_t offset, std::uint64_t length) {
    return length != 0 && offset % kEraseBlock == 0 && length % kEraseBlock == 0 &&
           offset < kFlashSize && length <= kFlashSize - offset;
}

std::string AreasTouched(std::uint64_t offset, std::uint64_t length) {
    std::string names;
    for (const auto& region : kRegions) {
        // Half-open overlap test. For example, offset 0x30000 with length 0x20000 ends at 0x50000,
        // so it touches u-boot-env and factory but not firmware, because 0x50000 > 0x50000 is
        // false: "u-boot-env,factory".
        if (offset < region.end && offset + length > region.begin) {
            if (!names.empty()) names += ',';
            names += region.name;
        }
    }
    return names;
}

std::uint64_t BlocksFor(std::uint64_t bytes) {
    // Rounds up. For example, 1 byte takes 1 block, and 3801088 bytes take exactly 58 blocks of
    // 0x10000.
    return (bytes + kEraseBlock - 1) / kEraseBlock;
}

void FlashModel::Erase(std::uint64_t offset, std::uint64_t length) {
    // Any erase that starts inside the boot-loader area counts as erasing it, even if only one
    // block. The firmware becomes erased once the range reaches past kFirmwareOffset.
    if (offset < kBootLoaderMax) boot_loader_erased_ = true;
    if (offset + length > kFirmwareOffset) firmware_ = Firmware::kErased;
}

void FlashModel::Write(ImageKind kind, std::uint64_t size, std::uint32_t crc32) {
    if (kind == ImageKind::kBootLoader) {
        // A boot-loader write only clears the erased mark and leaves the firmware state untouched.
        boot_loader_erased_ = false;
        return;
    }
    firmware_ = Firmware::kWritten;
    firmware_size_ = size;
    firmware_crc32_ = crc32;
}

std::uint64_t FlashModel::firmware_size() const {
    // Every state except Written, kErased included, reports the factory image's size.
    return firmware_ == Firmware::kWritten ? firmware_size_ : kFactoryFirmwareSize;
}

}  // namespace kx::sim
