#include "common/option_reader.h"

namespace kx {

bool OptionReader::Next() {
    if (next_ >= arguments_.size()) return false;
    at_ = next_++;
    name_ = arguments_[at_];
    inline_value_.reset();
    if (const auto equals = name_.find('=');
        name_.starts_with("--") && equals != std::string::npos) {
        inline_value_ = name_.substr(equals + 1);
        name_.resize(equals);
    }
    return true;
}

std::optional<std::string> OptionReader::TakeValue() {
    if (inline_value_) return inline_value_;
    if (next_ >= arguments_.size()) return std::nullopt;
    return arguments_[next_++];
}

}  // namespace kx
