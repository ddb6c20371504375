// The flash model: which erases are accepted, which areas they touch, and
// what the unit has left to boot after erases and writes.
#include "sim/flash_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kx::sim {
namespace {

// An erase is accepted only when offset and length are whole erase blocks, the length is nonzero
// and the range fits in the flash. The areas string names every area the range overlaps, in flash
// order and comma separated, even for refused ranges. For example, 0x30001 plus 0x10000 ends at
// 0x40001 and so touches factory as well.
TEST(FlashModel, EraseRanges) {
    struct Case {
        std::uint64_t offset;
        std::uint64_t length;
        bool accepted;
        const char* areas;
    };
    const std::vector<Case> cases = {
        {0x0, 0x10000, true, "u-boot"},
        {0x20000, 0x10000, true, "u-boot"},
        {0x30000, 0x10000, true, "u-boot-env"},  // what the station erases
        {0x20000, 0x20000, true, "u-boot,u-boot-env"},
        {0x40000, 0x10000, true, "factory"},
        {0x40000, 0x20000, true, "factory,firmware"},
        {0xff0000, 0x10000, true, "firmware"},
        {0x0, kFlashSize, true, "u-boot,u-boot-env,factory,firmware"},
        {0x30000, 0x0, false, ""},
        {0x30001, 0x10000, false, "u-boot-env,factory"},
        {0x30000, 0x8000, false, "u-boot-env"},
        {0xff0000, 0x20000, false, "firmware"},
        {kFlashSize, 0x10000, false, ""},
    };
    for (const auto& c : cases) {
        // The trace shows offset and length in decimal.
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
        EXPECT_EQ(IsWholeBlockRange(c.offset, c.length), c.accepted);
        EXPECT_EQ(AreasTouched(c.offset, c.length), c.areas);
    }
}

// Applies erases and writes in order to a fresh model, then checks which firmware it would boot,
// that firmware's size and whether the boot loader area is erased.
TEST(FlashModel, WhatIsLeftToBoot) {
    using Firmware = FlashModel::Firmware;
    struct Operation {
        enum { Erase, WriteBootLoader, WriteFirmware } kind;
        // Offset for an erase, image size for a write.
        std::uint64_t offset_or_size;
        // Used by erases only.
        std::uint64_t length;
    };
    struct Case {
        const char* name;
        std::vector<Operation> operations;
        Firmware firmware;
        std::uint64_t boot_size;
        bool boot_loader_erased;
    };
    // Any erase touching 0x50000 or above marks the firmware erased, and the reported size goes
    // back to the factory size even after a write. A later firmware write sets size and CRC again.
    // A boot loader write clears the erased boot loader flag, while erasing only the environment
    // or factory block changes nothing checked here.
    const std::vector<Case> cases = {
        {"as shipped", {}, Firmware::kFactory, kFactoryFirmwareSize, false},
        {"the station's erase spares both",
         {{Operation::Erase, 0x30000, 0x10000}},
         Firmware::kFactory,
         kFactoryFirmwareSize,
         false},
        {"the factory data only",
         {{Operation::Erase, 0x40000, 0x10000}},
         Firmware::kFactory,
         kFactoryFirmwareSize,
         false},
        {"into the firmware",
         {{Operation::Erase, 0x40000, 0x20000}},
         Firmware::kErased,
         kFactoryFirmwareSize,
         false},
        {"the boot loader",
         {{Operation::Erase, 0x0, 0x10000}},
         Firmware::kFactory,
         kFactoryFirmwareSize,
         true},
        {"a written boot loader heals the erase",
         {{Operation::Erase, 0x0, 0x10000}, {Operation::WriteBootLoader, 70000, 0}},
         Firmware::kFactory,
         kFactoryFirmwareSize,
         false},
        {"written firmware",
         {{Operation::WriteFirmware, 300000, 0}},
         Firmware::kWritten,
         300000,
         false},
        {"firmware erased after its write",
         {{Operation::WriteFirmware, 300000, 0}, {Operation::Erase, 0xff0000, 0x10000}},
         Firmware::kErased,
         kFactoryFirmwareSize,
         false},
        {"firmware written after an erase",
         {{Operation::Erase, 0x50000, 0x10000}, {Operation::WriteFirmware, 5, 0}},
         Firmware::kWritten,
         5,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlashModel flash;
        for (const auto& operation : c.operations) {
            switch (operation.kind) {
                case Operation::Erase:
                    flash.Erase(operation.offset_or_size, operation.length);
                    break;
                case Operation::WriteBootLoader:
                    // Write's third argument is the CRC; only the firmware's is checked, against
                    // 0xabcd.
                    flash.Write(ImageKind::kBootLoader, operation.offset_or_size, 0x1234);
                    break;
                case Operation::WriteFirmware:
                    flash.Write(ImageKind::kFirmware, operation.offset_or_size, 0xabcd);
                    break;
            }
        }
        EXPECT_EQ(flash.firmware(), c.firmware);
        EXPECT_EQ(flash.firmware_size(), c.boot_size);
        EXPECT_EQ(flash.boot_loader_erased(), c.boot_loader_erased);
        if (c.firmware == Firmware::kWritten) {
            EXPECT_EQ(flash.firmware_crc32(), 0xabcdU);
        }
    }
}

// The boot loader area starts at 0 with kBootLoaderMax as its limit, and the firmware area runs
// from kFirmwareOffset to the end of flash. BlocksFor rounds a byte count up to whole erase
// blocks: zero needs none, and one byte past a block needs two.
TEST(FlashModel, ImageAreas) {
    EXPECT_EQ(AreaOf(ImageKind::kBootLoader).offset, 0U);
    EXPECT_EQ(AreaOf(ImageKind::kBootLoader).limit, kBootLoaderMax);
    EXPECT_EQ(AreaOf(ImageKind::kFirmware).offset, kFirmwareOffset);
    EXPECT_EQ(AreaOf(ImageKind::kFirmware).limit, kFlashSize - kFirmwareOffset);
    EXPECT_EQ(BlocksFor(0), 0U);
    EXPECT_EQ(BlocksFor(1), 1U);
    EXPECT_EQ(BlocksFor(kEraseBlock), 1U);
    EXPECT_EQ(BlocksFor(kEraseBlock + 1), 2U);
}

}  // namespace
}  // namespace kx::sim
