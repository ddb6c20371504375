#include "station/identity_rules.h"

#include <vector>

namespace kx {
namespace {

// The length of the UTF-8 sequence that starts with lead; a stray
// continuation byte counts as a character of its own.
std::size_t SequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    if (lead >= 0xE0 && lead < 0xF0) return 3;
    if (lead >= 0xC0 && lead < 0xE0) return 2;
    return 1;
}

// The text cut into its characters, each with its UTF-16 width.
struct Character {
    std::string_view bytes;
    std::size_t width = 1;
};

std::vector<Character> Characters(std::string_view text) {
    std::vector<Character> characters;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = SequenceLength(static_cast<unsigned char>(text[i]));
        if (length > text.size() - i) length = text.size() - i;
        characters.push_back({text.substr(i, length), length == 4 ? std::size_t{2} : 1});
        i += length;
    }
    return characters;
}

}  // namespace

bool WanKeyAllowed(char16_t code) {
    return code == 8 || code == 22 || (code >= u'0' && code <= u'9') || code == u':' ||
           (code >= u'A' && code <= u'F') || (code >= u'a' && code <= u'f');
}

std::size_t Utf16Length(std::string_view text) {
    std::size_t length = 0;
    for (const Character& character : Characters(text)) length += character.width;
    return length;
}

std::string GroupInPairs(std::string_view bare) {
    std::string grouped;
    const std::vector<Character> characters = Characters(bare);
    for (std::size_t i = 0; i < characters.size(); ++i) {
        if (i > 0 && i % 2 == 0) grouped += ':';
        grouped += characters[i].bytes;
    }
    return grouped;
}

bool IsBareWan(std::string_view text) {
    if (Utf16Length(text) != static_cast<std::size_t>(kWanBareLength)) return false;
    // The third UTF-16 unit: a colon only when it is the third character.
    const std::vector<Character> characters = Characters(text);
    std::size_t unit = 0;
    for (const Character& character : characters) {
        if (unit == 2) return character.bytes != ":";
        unit += character.width;
        if (unit > 2) return true;
    }
    return true;
}

bool IsCompleteWan(std::string_view text) {
    return Utf16Length(text) == static_cast<std::size_t>(kWanFullLength);
}

bool IsCompleteSn(std::string_view text) {
    return Utf16Length(text) > static_cast<std::size_t>(kSnAcceptLength);
}

}  // namespace kx
