// What the boot loader makes of typed text: command-line words and addresses.
#include "sim/input_parsers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kx::sim {
namespace {

// Words are split on spaces and tabs, a run of blanks counts as one, and double quotes keep spaces
// inside a word; an empty pair of quotes becomes an empty word.
TEST(BootLoaderHelpers, SplitCommandLine) {
    using Words = std::vector<std::string>;
    EXPECT_EQ(SplitCommandLine("setmac 00:11 \"A B\" 1"), (Words{"setmac", "00:11", "A B", "1"}));
    EXPECT_EQ(SplitCommandLine("  a\t b  "), (Words{"a", "b"}));
    EXPECT_EQ(SplitCommandLine("setmac  \"\" 1"), (Words{"setmac", "", "1"}));
    EXPECT_EQ(SplitCommandLine(""), Words{});
}

// An IPv4 address must be exactly four dotted decimal parts from 0 to 255, with no sign, padding,
// extra digits or trailing dot. A MAC must be six two-digit hex pairs joined by colons, in either
// letter case.
TEST(BootLoaderHelpers, AddressChecks) {
    for (const char* good : {"10.10.10.3", "0.0.0.0", "255.255.255.255", "127.0.0.1"}) {
        EXPECT_TRUE(IsIpv4Address(good)) << good;
    }
    for (const char* bad : {"", "10.10.10", "10.10.10.3.4", "256.1.1.1", "1..1.1", "a.b.c.d",
                            "1.1.1.1 ", "+1.1.1.1", "1.1.1.1.", "1111.1.1.1"}) {
        EXPECT_FALSE(IsIpv4Address(bad)) << bad;
    }
    EXPECT_TRUE(IsMacAddress("00:1a:2B:3c:4D:5e"));
    for (const char* bad : {"", "00:11:22:33:44", "00:11:22:33:44:55:66", "0011:22:33:44:55",
                            "00-11-22-33-44-55", "00:11:22:33:44:5g"}) {
        EXPECT_FALSE(IsMacAddress(bad)) << bad;
    }
}

// Text is read as hex with or without a 0x or 0X prefix, so "10000" is 0x10000. A bare prefix, a
// bad digit, a sign, a space or a value of more than 64 bits fails.
TEST(BootLoaderHelpers, HexNumbers) {
    struct Case {
        const char* text;
        bool ok;
        std::uint64_t value;
    };
    const std::vector<Case> cases = {
        {"0x30000", true, 0x30000},
        {"10000", true, 0x10000},
        {"0XfF", true, 0xff},
        {"0", true, 0},
        {"", false, 0},
        {"0x", false, 0},
        {"12g", false, 0},
        {"-1", false, 0},
        {" 1", false, 0},
        {"0x 1", false, 0},
        {"1ffffffffffffffff", false, 0},
    };
    for (const auto& c : cases) {
        // The value is compared only when parsing succeeded.
        std::uint64_t value = 0;
        EXPECT_EQ(ParseHex(c.text, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

}  // namespace
}  // namespace kx::sim
