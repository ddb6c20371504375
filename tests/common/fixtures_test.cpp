// fixtures.conf: good files read into the fixtures they set, bad ones
// refused with the line at fault, and which file of the list counts.
#include "common/fixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace kx {
namespace {

struct GoodCase {
    std::string text;
    std::vector<Fixture> fixtures;
};

TEST(FixturesTest, ReadsGoodFiles) {
    const GoodCase cases[] = {
        {"", {}},
        {"# no fixtures yet\n\n   \n", {}},
        {"fixture = left port=/dev/ttyUSB0 interface=enp3s0\n",
         {{"left", "/dev/ttyUSB0", "enp3s0"}}},
        // Attributes in either order, blanks and tabs around, comments after.
        {"  fixture\t=  A-1.b_c   interface=eth1.101\tport=/dev/ttyS1  # VLAN 101\r\n"
         "#fixture = off port=/dev/x interface=y\n"
         "fixture = B interface=eth1.102 port=COM3",
         {{"A-1.b_c", "/dev/ttyS1", "eth1.101"}, {"B", "COM3", "eth1.102"}}},
        // A '#' inside a word is text; the longest names allowed.
        {"fixture = " + std::string(32, 'n') + " port=/dev/tty#1 interface=abcdefghijklmno\n",
         {{std::string(32, 'n'), "/dev/tty#1", "abcdefghijklmno"}}},
    };
    for (const auto& one : cases) {
        std::vector<Fixture> fixtures{{"stale", "/dev/stale", "stale0"}};
        std::string error;
        EXPECT_TRUE(ParseFixtures(one.text, &fixtures, &error)) << one.text << ": " << error;
        EXPECT_EQ(fixtures, one.fixtures) << one.text;
    }
}

struct BadCase {
    std::string text;
    std::string error;
};

TEST(FixturesTest, RefusesBadFilesNamingTheLine) {
    const std::string a = "fixture = a port=/dev/ttyUSB0 interface=eth1\n";
    const BadCase cases[] = {
        {"fixture left port=/dev/ttyUSB0\n", "line 1: not a 'key = value' line"},
        {"\n# fine\nfixtures = a port=p interface=i\n", "line 3: unknown setting 'fixtures'"},
        {"fixture =\n", "line 1: a fixture needs a name, port=... and interface=..."},
        {"fixture = a/b port=p interface=i\n", "line 1: bad fixture name 'a/b'"},
        {"fixture = " + std::string(33, 'n') + " port=p interface=i\n", "line 1: bad fixture name"},
        {"fixture = \xc3\xa9 port=p interface=i\n", "line 1: bad fixture name"},
        {"fixture = a port=p\n", "line 1: fixture a has no interface=..."},
        {"fixture = a interface=i\n", "line 1: fixture a has no port=..."},
        {"fixture = a port= interface=i\n", "line 1: port is empty"},
        {"fixture = a port=p port=q interface=i\n", "line 1: port is given twice"},
        {"fixture = a port=p interface=i speed=9600\n",
         "line 1: unknown fixture attribute 'speed=9600'"},
        {"fixture = a port=p interface=i extra\n", "line 1: unknown fixture attribute 'extra'"},
        {"fixture = a port=p interface=abcdefghijklmnop\n", "line 1: bad interface name"},
        {"fixture = a port=p interface=eth0:1\n", "line 1: bad interface name 'eth0:1'"},
        {"fixture = a port=p interface=a/b\n", "line 1: bad interface name 'a/b'"},
        {"fixture = a port=p interface=..\n", "line 1: bad interface name '..'"},
        {a + "fixture = a port=/dev/ttyUSB1 interface=eth2\n",
         "line 2: fixture name 'a' is used twice"},
        {a + "\nfixture = b port=/dev/ttyUSB1 interface=eth1\n",
         "line 3: interface eth1 is used by fixtures a and b"},
        {a + "fixture = b port=/dev/ttyUSB0 interface=eth2\n",
         "line 2: port /dev/ttyUSB0 is used by fixtures a and b"},
    };
    for (const auto& one : cases) {
        const std::vector<Fixture> before{{"kept", "/dev/kept", "kept0"}};
        std::vector<Fixture> fixtures = before;
        std::string error;
        EXPECT_FALSE(ParseFixtures(one.text, &fixtures, &error)) << one.text;
        EXPECT_EQ(error.substr(0, one.error.size()), one.error) << one.text;
        EXPECT_EQ(fixtures, before) << one.text;
    }
}

TEST(FixturesTest, RefusesMoreThanTheMostFixtures) {
    std::string text;
    for (std::size_t i = 0; i <= kMaxFixtures; ++i) {
        const auto n = std::to_string(i);
        text += "fixture = f" + n + " port=/dev/ttyUSB" + n + " interface=eth" + n + "\n";
    }
    std::vector<Fixture> fixtures;
    std::string error;
    EXPECT_FALSE(ParseFixtures(text, &fixtures, &error));
    EXPECT_EQ(error, "line 65: more than 64 fixtures");
}

TEST(FixturesTest, LoadsTheLastFileThatExists) {
    const test::TempDir temp("kx-fixtures");
    const auto system = temp.path() / "system.conf";
    const auto user = temp.path() / "user.conf";
    const auto absent = temp.path() / "absent.conf";
    std::ofstream(system) << "fixture = s port=/dev/ttyS0 interface=eth0\n";
    std::vector<Fixture> fixtures;
    std::string error;
    ASSERT_TRUE(LoadFixtures({system, absent}, &fixtures, &error)) << error;
    EXPECT_EQ(fixtures, (std::vector<Fixture>{{"s", "/dev/ttyS0", "eth0"}}));

    // The user's file replaces the system's whole, even an empty one.
    std::ofstream(user) << "# this PC is a one-unit station\n";
    ASSERT_TRUE(LoadFixtures({system, user}, &fixtures, &error)) << error;
    EXPECT_TRUE(fixtures.empty());

    ASSERT_TRUE(LoadFixtures({absent}, &fixtures, &error)) << error;
    EXPECT_TRUE(fixtures.empty());

    std::ofstream(user) << "\nfixture = u port=/dev/ttyS0\n";
    EXPECT_FALSE(LoadFixtures({system, user}, &fixtures, &error));
    EXPECT_EQ(error, user.string() + ": line 2: fixture u has no interface=...");

    // A folder where the file should be cannot be read.
    EXPECT_FALSE(LoadFixtures({temp.path()}, &fixtures, &error));
    EXPECT_EQ(error, temp.path().string() + ": cannot be read");
}

}  // namespace
}  // namespace kx
