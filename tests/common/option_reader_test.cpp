#include "common/option_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kx {
namespace {

// Each option as the reader split it: its name, whether the value came with
// it, and the value it handed out ("-" for none).
std::vector<std::string> Walk(const std::vector<std::string>& arguments) {
    std::vector<std::string> seen;
    OptionReader reader(arguments);
    while (reader.Next()) {
        const bool inline_value = reader.HasInlineValue();
        const auto value = reader.TakeValue();
        seen.push_back(reader.Name() + (inline_value ? "=" : " ") + value.value_or("-"));
    }
    return seen;
}

TEST(OptionReaderTest, SplitsNamesFromTheirValues) {
    const struct {
        std::vector<std::string> arguments;
        std::vector<std::string> seen;
    } rows[] = {
        {{}, {}},
        {{"--port=69"}, {"--port=69"}},
        {{"--port", "69"}, {"--port 69"}},
        {{"--folder=a=b"}, {"--folder=a=b"}},
        {{"--folder="}, {"--folder="}},
        // The next argument is a value even when it looks like an option.
        {{"--folder", "--port"}, {"--folder --port"}},
        {{"--port"}, {"--port -"}},
        // Only a long option carries its value after "=".
        {{"-h=x"}, {"-h=x -"}},
        {{"--a=1", "--b", "2", "--c"}, {"--a=1", "--b 2", "--c -"}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Walk(row.arguments), row.seen) << testing::PrintToString(row.arguments);
    }
}

TEST(OptionReaderTest, KeepsTheArgumentAsGiven) {
    const std::vector<std::string> arguments = {"--bogus=1"};
    OptionReader reader(arguments);
    ASSERT_TRUE(reader.Next());
    EXPECT_EQ(reader.Name(), "--bogus");
    EXPECT_EQ(reader.Argument(), "--bogus=1");
    EXPECT_FALSE(reader.Next());
}

TEST(OptionReaderTest, TakesWholeNumbersWithinTheirRange) {
    EXPECT_EQ(NumberInRange<std::uint64_t>("69", 0, 65535), 69u);
    EXPECT_EQ(NumberInRange<std::uint64_t>("65535", 0, 65535), 65535u);
    EXPECT_EQ(NumberInRange<int>("-1", -5, 5), -1);
    for (const char* text : {"", "65536", "-1", "1x", " 1", "+1", "0x10", "1.5"}) {
        EXPECT_FALSE(NumberInRange<std::uint64_t>(text, 0, 65535)) << text;
    }
    EXPECT_FALSE(NumberInRange<int>("4", 5, 10));
}

}  // namespace
}  // namespace kx
