// Port discovery against the registry's SERIALCOMM key, with values this test
// adds and removes (the key of a wine prefix is writable).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/comm.h"
#include "serial/windows_api_win32.h"

namespace kx {
namespace {

// Each test fills this key with its own values and checks ListSerialPorts against them alone.
constexpr const char* kKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

class PortListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Full access is needed because SetUp deletes the values and TearDown restores them; a
        // failure here ends the test before it runs.
        ASSERT_EQ(::RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, REG_OPTION_VOLATILE,
                                    KEY_ALL_ACCESS, nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
        // Only this test's values: the prefix's own ports go for the duration.
        for (;;) {
            // Index 0 is read each time because each value is deleted once it is saved, so the
            // next one moves up; the first failure, including running out of values, ends the
            // loop.
            std::string name(256, '\0');
            std::string data(256, '\0');
            // On input these are the buffers' sizes; on return nameSize is the name's length
            // without its NUL.
            DWORD nameSize = name.size();
            DWORD dataSize = data.size();
            if (::RegEnumValueA(key_, 0, name.data(), &nameSize, nullptr, nullptr,
                                reinterpret_cast<BYTE*>(data.data()), &dataSize) != ERROR_SUCCESS) {
                break;
            }
            name.resize(nameSize);
            // dataSize counts the string's stored NUL, so the saved data keeps it and TearDown
            // writes it back unchanged.
            saved_.emplace_back(name, data.substr(0, dataSize));
            ::RegDeleteValueA(key_, name.c_str());
        }
    }
    void TearDown() override {
        // Added values go first, so a saved value with the same name as one a test added ends up
        // holding its saved data.
        for (const std::string& name : added_) ::RegDeleteValueA(key_, name.c_str());
        for (const auto& [name, data] : saved_) {
            ::RegSetValueExA(key_, name.c_str(), 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(data.data()), data.size());
        }
        ::RegCloseKey(key_);
    }

    // The size passes the NUL as well. The name is recorded only after the write succeeds, because
    // a failed ASSERT leaves the function.
    void Add(const std::string& Name, const std::string& Data) {
        ASSERT_EQ(::RegSetValueExA(key_, Name.c_str(), 0, REG_SZ,
                                   reinterpret_cast<const BYTE*>(Data.c_str()), Data.size() + 1),
                  ERROR_SUCCESS);
        added_.push_back(Name);
    }

    HKEY key_ = nullptr;
    std::vector<std::string> added_;
    // Values that were in the key before SetUp, as name and raw data pairs.
    std::vector<std::pair<std::string, std::string>> saved_;
};

// Case is ignored: "COM10" sorts before "COM2" character by character, and "com3" comes after
// "COM2". The "old" entry goes, so the list is replaced rather than added to.
TEST_F(PortListTest, NamesAreSortedWithoutRegardToCaseAndReplaceTheTarget) {
    Add("\\Device\\Serial0", "COM1");
    Add("\\Device\\Serial1", "COM2");
    Add("\\Device\\Serial2", "COM10");
    Add("\\Device\\Serial3", "com3");
    std::vector<std::string> target{"old"};
    ListSerialPorts(target);
    EXPECT_EQ(target, (std::vector<std::string>{"COM1", "COM10", "COM2", "com3"}));
}

// SetUp has emptied the key, so both the list and the earlier problem text are cleared.
TEST_F(PortListTest, EmptyKeyEmptiesTheTarget) {
    std::vector<std::string> target{"old"};
    std::string problem = "stale";
    ListSerialPorts(target, &problem);
    EXPECT_TRUE(target.empty());
    EXPECT_TRUE(problem.empty());
}

// One value of 300 characters makes the whole listing fail, so even "COM1" is not taken.
TEST_F(PortListTest, TooLongDataLeavesTheTargetAsItWas) {
    Add("\\Device\\Serial0", "COM1");
    Add("\\Device\\Serial9", std::string(300, 'X'));
    std::vector<std::string> target{"old"};
    ListSerialPorts(target);
    EXPECT_EQ(target, std::vector<std::string>{"old"});
}

}  // namespace
}  // namespace kx
