// Port discovery against a fixture sysfs tree and port directory.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "common/runtime_dir.h"
#include "serial/comm.h"
#include "tests/support/pty_ends.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

class PortListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/kx-ports-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        sysfs_ = root_ / "sys";
        ports_ = kx::PortsDirIn(root_);
        fs::create_directories(sysfs_ / "class" / "tty");
        fs::create_directories(ports_);
        ptyName_ = pty_.SlaveName();
    }
    void TearDown() override { fs::remove_all(root_); }

    // A class/tty entry; with a device behind it when Device, and a UART type when given.
    void AddTty(const std::string& Name, bool Device, const char* Type = nullptr) {
        const fs::path dir = sysfs_ / "class" / "tty" / Name;
        fs::create_directories(dir);
        if (Device) fs::create_directories(dir / "device");
        if (Type) std::ofstream(dir / "type") << Type << "\n";
    }
    void AddLink(const std::string& Name, const fs::path& Target) {
        fs::create_symlink(Target, ports_ / Name);
    }
    std::string Port(const std::string& Name) { return (ports_ / Name).string(); }

    fs::path root_, sysfs_, ports_;
    kx::test::PtyEnds pty_;
    std::string ptyName_;
};

TEST_F(PortListTest, ListsDevicesAndLinksToTtysSorted) {
    AddTty("ttyUSB0", true);
    AddTty("ttyS0", true, "4");
    AddTty("ttyS1", true, "0");  // a port slot with no UART
    AddTty("ttyACM0", true);
    AddTty("tty0", false);  // a virtual console
    AddTty("ptmx", false);
    for (const char* name : {"COM2", "COM10", "com3", "COM1"}) AddLink(name, ptyName_);
    AddLink("null", "/dev/null");  // a character device, not a tty
    AddLink("dangling", root_ / "missing");
    std::ofstream(root_ / "file") << "x";
    AddLink("file", root_ / "file");
    std::ofstream(ports_ / "plain") << "not a link";

    std::vector<std::string> target{"stale"};
    ListSerialPorts(target, sysfs_.string(), ports_.string());
    const std::vector<std::string> expected{"/dev/ttyACM0", "/dev/ttyS0",  "/dev/ttyUSB0",
                                            Port("COM1"),   Port("COM10"), Port("COM2"),
                                            Port("com3")};
    EXPECT_EQ(target, expected);
}

TEST_F(PortListTest, LinkToADeviceThatSysfsCallsATtyIsListed) {
    // /dev/null stands in for a serial device whose sysfs entry is in the tty class.
    fs::create_directories(sysfs_ / "dev" / "char" / "1:3");
    fs::create_symlink("../../../class/tty", sysfs_ / "dev" / "char" / "1:3" / "subsystem");
    AddLink("adapter", "/dev/null");
    std::vector<std::string> target;
    ListSerialPorts(target, sysfs_.string(), ports_.string());
    EXPECT_EQ(target, std::vector<std::string>{Port("adapter")});
}

TEST_F(PortListTest, NoPortsEmptiesTheTarget) {
    std::vector<std::string> target{"COM2"};
    ListSerialPorts(target, sysfs_.string(), (root_ / "no-ports-dir").string());
    EXPECT_TRUE(target.empty());
}

TEST_F(PortListTest, FailureLeavesTheTargetUntouched) {
    AddTty("ttyUSB0", true);
    std::ofstream(root_ / "not-a-dir") << "x";
    const std::vector<std::string> before{"COM9", "COM1"};
    const struct {
        const char* name;
        fs::path sysfs;
        fs::path ports;
    } rows[] = {
        {"NoSysfs", root_ / "no-sysfs", ports_},
        {"PortsDirUnreadable", sysfs_, root_ / "not-a-dir"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> target = before;
        ListSerialPorts(target, row.sysfs.string(), row.ports.string());
        EXPECT_EQ(target, before);
    }
}

TEST(SortPortNamesTest, CaseIgnoredDigitsAsCharactersDuplicatesKept) {
    std::vector<std::string> names{"COM2", "com3", "COM10", "COM1", "com2"};
    SortPortNames(names);
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names[0], "COM1");
    EXPECT_EQ(names[1], "COM10");
    // COM2 and com2 compare equal: both stay, in either order.
    EXPECT_TRUE((names[2] == "COM2" && names[3] == "com2") ||
                (names[2] == "com2" && names[3] == "COM2"));
    EXPECT_EQ(names[4], "com3");
}

// The environment is changed while no other thread of the test runs.
// NOLINTBEGIN(concurrency-mt-unsafe)
TEST(SortPortNamesTest, UnknownUserLocaleFallsBackToTheCLocale) {
    const char* saved = ::getenv("LC_ALL");
    const std::string restore = saved ? saved : "";
    ::setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
    std::vector<std::string> names{"b", "A", "a2", "B1"};
    SortPortNames(names);
    if (saved) {
        ::setenv("LC_ALL", restore.c_str(), 1);
    } else {
        ::unsetenv("LC_ALL");
    }
    EXPECT_EQ(names, (std::vector<std::string>{"A", "a2", "b", "B1"}));
}
// NOLINTEND(concurrency-mt-unsafe)

TEST(ListSerialPortsTest, RealSystemListingDoesNotFail) {
    std::vector<std::string> target{"sentinel"};
    ListSerialPorts(target);
    EXPECT_TRUE(std::none_of(target.begin(), target.end(),
                             [](const std::string& name) { return name == "sentinel"; }));
}

}  // namespace
}  // namespace kx
