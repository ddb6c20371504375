// The portable part of port discovery: the sort order of port names.
#include <algorithm>
#include <locale>
#include <numeric>
#include <stdexcept>

#include "serial/comm.h"

namespace kx {

namespace {

// The user's locale, or the C locale when the environment names none that exists.
std::locale UserLocale() {
    try {
        return std::locale("");
    } catch (const std::runtime_error&) {
        return std::locale::classic();
    }
}

}  // namespace

void SortPortNames(std::vector<std::string>& names) {
    const std::locale locale = UserLocale();
    const auto& ctype = std::use_facet<std::ctype<char>>(locale);
    const auto& collate = std::use_facet<std::collate<char>>(locale);
    // Case-folded collation keys: comparing them is comparing the names in
    // the locale's order without regard to case.
    std::vector<std::string> keys;
    keys.reserve(names.size());
    for (const std::string& name : names) {
        std::string folded = name;
        ctype.tolower(folded.data(), folded.data() + folded.size());
        keys.push_back(collate.transform(folded.data(), folded.data() + folded.size()));
    }
    std::vector<std::size_t> order(names.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<std::string> sorted;
    sorted.reserve(names.size());
    for (const std::size_t index : order) sorted.push_back(std::move(names[index]));
    names = std::move(sorted);
}

}  // namespace kx
