// The command-line reader of kx-tftpd and kx-unit-sim, which do not link Qt:
// it walks the arguments after the program name, each an option "--name",
// "--name=value" or "--name value", and leaves what an option means, and the
// texts of its complaints, to the program.
#pragma once

#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

class OptionReader {
  public:
    explicit OptionReader(const std::vector<std::string>& arguments) : arguments_(arguments) {}

    // Moves to the next option; false when there is none left.
    bool Next();
    // The option's name: the argument, or its part before "=" for "--name=value".
    [[nodiscard]] const std::string& Name() const { return name_; }
    // The argument as it was given.
    [[nodiscard]] const std::string& Argument() const { return arguments_[at_]; }
    // True when the value came with the name ("--name=value").
    [[nodiscard]] bool HasInlineValue() const { return inline_value_.has_value(); }
    // The option's value: the one after "=", else the next argument, which is
    // then used up; nothing when there is neither.
    std::optional<std::string> TakeValue();

  private:
    const std::vector<std::string>& arguments_;
    std::size_t next_ = 0;
    std::size_t at_ = 0;
    std::string name_;
    std::optional<std::string> inline_value_;
};

// A number written whole in decimal, within [low, high]; nothing otherwise.
template <typename Number>
std::optional<Number> NumberInRange(std::string_view text, Number low, Number high) {
    Number value{};
    const char* end = text.data() + text.size();
    const auto [at, failure] = std::from_chars(text.data(), end, value);
    if (text.empty() || failure != std::errc() || at != end || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

}  // namespace kx
