#include "station/console_script.h"

#include <utility>

#include "station/image_names.h"

namespace kx {

namespace {

struct Row {
    const char* prompt = "";
    const char* reply = "";
    const char* line_end = "";  // typed after reply
};

// Rows 6 and 7 hold placeholders: the engine composes what those rows send.
constexpr Row kRows[] = {
    {"Please choose the operation", "9"},
    {"Are you sure?", "y"},
    {"Input device IP", "\r"},
    {"Input server IP", "\r"},
    {"Input Uboot filename", kBootLoaderImage, "\r"},
    {"Please choose the operation", "4"},
    {"MT7628 #", "setmac\r"},
    {"MT7628 #", "spi\r"},
    {"MT7628 #", "reset\r"},
    {"Please choose the operation", "2"},
    {"Are you sure?", "y"},
    {"Input device IP", "\r"},
    {"Input server IP", "\r"},
    {"Input Linux Kernel filename", kFirmwareImage, "\r"},
};

}  // namespace

void ConsoleScript::Build() {
    PromptList = {};
    ReplyList = {};
    for (const Row& row : kRows) {
        PromptList.emplace_back(row.prompt);
        ReplyList.push_back(std::string(row.reply) + row.line_end);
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
