#include "report/text_counts.h"

#include <algorithm>

namespace kx::report {

std::string_view CutText(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    // Back to the first byte of a character (a continuation byte is 10xxxxxx).
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
    return text.substr(0, bytes);
}

void TextCounts::Add(std::string_view text) {
    ++total_;
    const std::string key(CutText(text, max_bytes_));
    const auto found = counts_.find(key);
    if (found != counts_.end()) {
        ++found->second;
    } else if (counts_.size() < max_texts_) {
        counts_.emplace(key, 1);
    } else {
        ++overflow_;
    }
}

std::vector<std::pair<std::string, std::uint64_t>> TextCounts::Top(std::size_t count) const {
    std::vector<std::pair<std::string, std::uint64_t>> top(counts_.begin(), counts_.end());
    const auto before = [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    };
    const auto end = top.begin() + static_cast<std::ptrdiff_t>(std::min(count, top.size()));
    std::partial_sort(top.begin(), end, top.end(), before);
    top.erase(end, top.end());
    return top;
}

std::uint64_t TextCounts::Count(std::string_view text) const {
    const auto found = counts_.find(std::string(CutText(text, max_bytes_)));
    return found == counts_.end() ? 0 : found->second;
}

}  // namespace kx::report
