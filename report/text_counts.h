// Counts of short texts the page ranks (how failed units ended, the first
// lines of their errors), with memory bounded whatever the records hold: the
// first max_texts distinct texts are counted one by one, each cut to
// max_bytes; any text after those is counted only as one of the rest.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kx::report {

// At most bytes of text, cut where a UTF-8 character begins.
std::string_view CutText(std::string_view text, std::size_t bytes);

class TextCounts {
  public:
    TextCounts(std::size_t max_texts, std::size_t max_bytes)
        : max_texts_(max_texts), max_bytes_(max_bytes) {}

    void Add(std::string_view text);

    // The count most frequent texts, most frequent first (then by text).
    std::vector<std::pair<std::string, std::uint64_t>> Top(std::size_t count) const;
    // How often text (cut as Add cuts it) was counted one by one.
    std::uint64_t Count(std::string_view text) const;
    std::uint64_t total() const { return total_; }
    // Texts past the first max_texts distinct ones.
    std::uint64_t overflow() const { return overflow_; }

  private:
    std::size_t max_texts_;
    std::size_t max_bytes_;
    std::unordered_map<std::string, std::uint64_t> counts_;
    std::uint64_t total_ = 0;
    std::uint64_t overflow_ = 0;
};

}  // namespace kx::report
