#include "station/console_script.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kx {
namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

Rows RowsOf(const ConsoleScript& script) {
    Rows rows;
    for (std::size_t i = 0; i < script.PromptList.size() && i < script.ReplyList.size(); ++i) {
        rows.emplace_back(script.PromptList[i], script.ReplyList[i]);
    }
    return rows;
}

const Rows kExpected = {
    {"Please choose the operation", "9"},
    {"Are you sure?", "y"},
    {"Input device IP", "\r"},
    {"Input server IP", "\r"},
    {"Input Uboot filename", "zxrouter.img\r"},
    {"Please choose the operation", "4"},
    {"MT7628 #", "setmac\r"},
    {"MT7628 #", "spi\r"},
    {"MT7628 #", "reset\r"},
    {"Please choose the operation", "2"},
    {"Are you sure?", "y"},
    {"Input device IP", "\r"},
    {"Input server IP", "\r"},
    {"Input Linux Kernel filename", "firmware.img\r"},
};

TEST(ConsoleScript, BuildHoldsTheRowsInOrder) {
    ConsoleScript script;
    EXPECT_FALSE(script.built);
    script.Build();
    EXPECT_TRUE(script.built);
    EXPECT_EQ(script.PromptList.size(), 14U);
    EXPECT_EQ(script.ReplyList.size(), 14U);
    EXPECT_EQ(RowsOf(script), kExpected);
}

TEST(ConsoleScript, BuildStartsFromEmptyLists) {
    ConsoleScript script;
    script.PromptList = {"left over"};
    script.ReplyList = {"left over"};
    script.Build();
    script.Build();
    EXPECT_EQ(RowsOf(script), kExpected);
    EXPECT_EQ(script.PromptList.size(), 14U);
}

TEST(ConsoleScript, ReleaseEmptiesBothLists) {
    ConsoleScript script;
    script.Build();
    script.Release();
    EXPECT_FALSE(script.built);
    EXPECT_TRUE(script.PromptList.empty());
    EXPECT_TRUE(script.ReplyList.empty());
}

}  // namespace
}  // namespace kx
