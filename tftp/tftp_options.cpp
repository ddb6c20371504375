#include "tftp/tftp_options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>

namespace kx::tftp {
namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A plain decimal number with no sign, spaces or trailing text.
std::optional<std::uint64_t> ParseNumber(const std::string& text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    auto [at, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || at != end) return std::nullopt;
    return value;
}

}  // namespace

Negotiation NegotiateOptions(const std::vector<Option>& requested, const TransferSettings& defaults,
                             const ServerLimits& limits, std::optional<std::uint64_t> file_size) {
    Negotiation result{defaults, {}};
    std::vector<std::string> seen;
    for (const auto& option : requested) {
        const std::string name = Lower(option.name);
        // A repeated option is answered once, for its first value.
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
        seen.push_back(name);
        if (name == "tsize") {
            // A read request's tsize value carries nothing (RFC 2349 asks for
            // 0, atftp sends "enable"); the answer is the file's size.
            // An empty file's size is left out: curl refuses "tsize 0" in an
            // option acknowledgement, and the answer is optional.
            if (file_size && *file_size > 0) {
                result.acknowledged.push_back({option.name, std::to_string(*file_size)});
            }
            continue;
        }
        const auto value = ParseNumber(option.value);
        if (!value) continue;
        if (name == "blksize") {
            if (*value < kMinBlockSize) continue;
            const auto size = static_cast<std::uint32_t>(
                std::min<std::uint64_t>({*value, limits.max_block_size, kMaxBlockSize}));
            result.settings.block_size = size;
            result.acknowledged.push_back({option.name, std::to_string(size)});
        } else if (name == "timeout") {
            if (*value < 1 || *value > std::min<std::uint32_t>(limits.max_timeout_seconds, 255)) {
                continue;
            }
            result.settings.timeout = std::chrono::seconds(*value);
            result.acknowledged.push_back({option.name, std::to_string(*value)});
        } else if (name == "windowsize") {
            if (*value < 1 || *value > kMaxWindowSize) continue;
            result.settings.window_size = static_cast<std::uint32_t>(std::min<std::uint64_t>(
                *value, std::max<std::uint32_t>(limits.max_window_size, 1)));
            result.acknowledged.push_back({option.name, ""});
        }
    }
    // The window is fitted to the block size once both are known.
    auto& window = result.settings.window_size;
    window = static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(limits.max_window_bytes / result.settings.block_size, 1,
                                  std::max<std::uint32_t>(window, 1)));
    for (auto& option : result.acknowledged) {
        if (Lower(option.name) == "windowsize") option.value = std::to_string(window);
    }
    return result;
}

}  // namespace kx::tftp
