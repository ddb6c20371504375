#include "console_script.h"

#include <utility>

namespace kx {

namespace {

struct Row {
    const char* prompt;
    const char* reply;
};

// Rows 6 and 7 hold placeholders: the engine composes what those rows send.
constexpr Row kRows[] = {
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

}  // namespace

void ConsoleScript::Build() {
    PromptList = {};
    ReplyList = {};
    for (const Row& row : kRows) {
        PromptList.emplace_back(row.prompt);
        ReplyList.emplace_back(row.reply);
    }
    built = true;
}

void ConsoleScript::Release() {
    built = false;
    // Swapping with empty lists gives their storage back, not just their entries.
    std::vector<std::string>().swap(PromptList);
    std::vector<std::string>().swap(ReplyList);
}

}  // namespace kx
