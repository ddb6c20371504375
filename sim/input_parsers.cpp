/*
 * Checks and splits the text typed at the simulated boot loader; each function reads a string_view
 * and allocates only for the words it returns.
 */
#include "sim/input_parsers.h"

#include <cctype>
#include <charconv>

namespace kx::sim {

std::vector<std::string> SplitCommandLine(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    bool quoted = false;
    for (char c : line) {
        // A quote toggles quoting and starts a word even when nothing follows, so "" gives an
        // empty word. Quoted text joins its neighbours: a"b c" gives the one word `ab c`.
        if (c == '"') {
            quoted = !quoted;
            in_word = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) words.push_back(word);
    return words;
}

bool IsMacAddress(std::string_view text) {
    if (text.size() != 17) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Positions 2, 5, 8, 11 and 14 must be colons, and the other twelve must be hex digits of
        // either case.
        if (i % 3 == 2) {
            if (c != ':') return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

bool IsIpv4Address(std::string_view text) {
    int parts = 0;
    while (true) {
        int value = 0;
        const auto* end = text.data() + text.size();
        auto [ptr, ec] = std::from_chars(text.data(), end, value);
        const auto digits = static_cast<std::size_t>(ptr - text.data());
        // Each part must be one to three digits no greater than 255, so "256" and "0001" are
        // refused.
        if (ec != std::errc() || digits == 0 || digits > 3 || value > 255 || text[0] == '+')
            return false;
        ++parts;
        text.remove_prefix(digits);
        if (text.empty()) return parts == 4;
        if (text[0] != '.' || parts == 4) return false;
        text.remove_prefix(1);
    }
}

bool ParseHex(std::string_view text, std::uint64_t& value) {
    // The prefix is stripped only when something follows it. So "0x" alone stays whole; from_chars
    // stops at the 'x', ptr != end, and the result is false. A value too large for 64 bits fails
    // through ec.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    if (text.empty()) return false;
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, 16);
    return ec == std::errc() && ptr == end;
}

}  // namespace kx::sim
