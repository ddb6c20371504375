// ConsoleScript: the fixed dialogue with the router's boot loader, as two
// parallel lists of byte strings. Row k's prompt, seen in the console output
// while StepIndex is k, is answered with row k's reply (rows 4, 6, 7 and 12
// are handled specially by the engine, by row number).
//
// The lists exist from Build() (when the window is first shown) until
// Release() (when it closes).
#pragma once

#include <string>
#include <vector>

namespace kx {

struct ConsoleScript {
    std::vector<std::string> PromptList;
    std::vector<std::string> ReplyList;
    bool built = false;

    // Creates both lists empty and appends the rows in order.
    void Build();
    // Releases PromptList, then ReplyList.
    void Release();
};

}  // namespace kx
