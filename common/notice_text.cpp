#include "common/notice_text.h"

#include <utility>

namespace kx {

NoticeText Notice(const char* source, std::vector<std::string> args) {
    return {source, std::move(args), 0};
}

std::string FillNotice(std::string_view source, const std::vector<std::string>& args) {
    std::string line;
    line.reserve(source.size());
    for (std::size_t i = 0; i < source.size(); ++i) {
        const bool marker = source[i] == '%' && i + 1 < source.size() && source[i + 1] >= '1' &&
                            source[i + 1] <= '9';
        const std::size_t index = marker ? static_cast<std::size_t>(source[i + 1] - '1') : 0;
        if (marker && index < args.size()) {
            line += args[index];
            ++i;
        } else {
            line += source[i];
        }
    }
    return line;
}

std::string NoticeText::English() const {
    return FillNotice(source, args);
}

}  // namespace kx
