// The SHA-256 of a unit's console log, from the system's own cryptography:
// OpenSSL's libcrypto on Linux (line_sha256_posix.cpp), the CNG primitives of
// bcrypt.dll on Windows (line_sha256_win32.cpp). line_row.cpp writes it out
// as hex.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace kx::linedb {

using Sha256Digest = std::array<unsigned char, 32>;

// The digest of the chunks one after the other; nullopt when the system's
// library failed.
std::optional<Sha256Digest> Sha256Of(const std::vector<std::string>& chunks);

}  // namespace kx::linedb
