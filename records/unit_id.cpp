#include "records/unit_id.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <random>

namespace kx::records {

std::string NewUnitId() {
    // Seeded once from the system's random source; a lock, since units of
    // one program start on one thread but tests make ids on several.
    static std::mutex mutex;
    static std::mt19937_64 generator{[] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }()};
    std::array<std::uint8_t, 16> bytes{};
    {
        const std::lock_guard lock(mutex);
        const std::uint64_t high = generator();
        const std::uint64_t low = generator();
        for (int i = 0; i < 8; ++i) {
            bytes[i] = static_cast<std::uint8_t>(high >> (8 * i));
            bytes[8 + i] = static_cast<std::uint8_t>(low >> (8 * i));
        }
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
        id += kHex[bytes[i] >> 4];
        id += kHex[bytes[i] & 0x0F];
    }
    return id;
}

}  // namespace kx::records
