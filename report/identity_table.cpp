#include "report/identity_table.h"

#include <functional>

namespace kx::report {
namespace {

std::uint64_t Key(std::string_view identity) {
    // std::hash of a string is 64 bits wide here; 0 marks a free slot.
    const std::uint64_t key = std::hash<std::string_view>{}(identity);
    return key == 0 ? 1 : key;
}

}  // namespace

FirstSighting& IdentityTable::Find(std::string_view identity) {
    if ((size_ + 1) * 4 > slots_.size() * 3) Grow();
    const std::uint64_t key = Key(identity);
    const std::size_t mask = slots_.size() - 1;
    // The key's bits are already mixed; linear probing from its low bits.
    for (std::size_t at = key & mask;; at = (at + 1) & mask) {
        FirstSighting& slot = slots_[at];
        if (slot.key == key) return slot;
        if (slot.key == 0) {
            slot.key = key;
            ++size_;
            return slot;
        }
    }
}

void IdentityTable::Grow() {
    std::vector<FirstSighting> old(slots_.empty() ? 1024 : slots_.size() * 2);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const FirstSighting& entry : old) {
        if (entry.key == 0) continue;
        std::size_t at = entry.key & mask;
        while (slots_[at].key != 0) at = (at + 1) & mask;
        slots_[at] = entry;
    }
}

}  // namespace kx::report
