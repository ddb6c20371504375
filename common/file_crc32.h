// The CRC-32 of a file's bytes, as zlib computes it and U-Boot's crc32
// command prints it: what the station shows of each image it serves and what
// each unit's row in the line database carries. The file is read in blocks to
// its end, so an image of any size costs one block of memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace kx {

// The file's CRC-32; nullopt with failure set when it cannot be opened or
// read to its end (failure holds what the system said).
std::optional<std::uint32_t> FileCrc32(const std::filesystem::path& file, std::error_code& failure);

// Eight lower-case hex digits: "cbf43926".
std::string Crc32Text(std::uint32_t crc);

}  // namespace kx
