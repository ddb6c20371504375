// kx-tftpd's --fixture: the fixtures it sets, and the values it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tftpd/command_line.h"

namespace kx::tftpd {
namespace {

TEST(TftpdCommandLineTest, FixturesInTheOrderGiven) {
    std::string error;
    const auto none = ParseCommandLine({"--port", "69"}, &error);
    ASSERT_TRUE(none) << error;
    EXPECT_TRUE(none->server.fixtures.empty());

    const auto line = ParseCommandLine(
        {"--fixture", "left=enp3s0", "--fixture=right.2=eth1.102", "--fixture", "A_b-9=x"}, &error);
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(
        line->server.fixtures,
        (std::vector<FixtureNetwork>{{"left", "enp3s0"}, {"right.2", "eth1.102"}, {"A_b-9", "x"}}));
}

TEST(TftpdCommandLineTest, RefusesBadFixtures) {
    const struct {
        std::vector<std::string> arguments;
        std::string said;
    } cases[] = {
        {{"--fixture"}, "missing value for --fixture"},
        {{"--fixture", "left"}, "bad value for --fixture: left (NAME=IFACE"},
        {{"--fixture", "=eth0"}, "bad value for --fixture: =eth0 ("},
        {{"--fixture", "left="}, "bad value for --fixture: left= ("},
        {{"--fixture", "le ft=eth0"}, "bad value for --fixture: le ft=eth0 ("},
        {{"--fixture", "left=eth0:1"}, "bad value for --fixture: left=eth0:1 ("},
        {{"--fixture", "left=abcdefghijklmnop"},
         "bad value for --fixture: left=abcdefghijklmnop ("},
        {{"--fixture", std::string(33, 'n') + "=eth0"}, "bad value for --fixture: nnn"},
        {{"--fixture", "a=eth0", "--fixture", "a=eth1"}, "fixture a is given twice"},
        {{"--fixture", "a=eth0", "--fixture", "b=eth0"},
         "interface eth0 is given to fixtures a and b"},
    };
    for (const auto& one : cases) {
        std::string error;
        EXPECT_FALSE(ParseCommandLine(one.arguments, &error)) << one.said;
        EXPECT_EQ(error.substr(0, one.said.size()), one.said);
    }
}

}  // namespace
}  // namespace kx::tftpd
