#include "common/file_crc32.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <vector>

namespace kx {
namespace {

// What the system said of the last call that failed; a stream does not keep
// it, errno does, for the call that just failed.
std::error_code LastError() {
    return {errno != 0 ? errno : EIO, std::generic_category()};
}

}  // namespace

std::optional<std::uint32_t> FileCrc32(const std::filesystem::path& file,
                                       std::error_code& failure) {
    failure.clear();
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        failure = LastError();
        return std::nullopt;
    }
    uLong crc = ::crc32(0L, Z_NULL, 0);
    std::vector<char> buffer(std::size_t{64} * 1024);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        crc = ::crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()),
                      static_cast<uInt>(in.gcount()));
    }
    // The loop ends at the end of the file (eof) or on a failed read (bad).
    if (in.bad() || !in.eof()) {
        failure = LastError();
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(crc);
}

std::string Crc32Text(std::uint32_t crc) {
    char text[9] = {};
    std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(crc));
    return text;
}

}  // namespace kx
