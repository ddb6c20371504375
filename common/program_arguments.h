// A program's command line, the program's name first, each word as UTF-8
// text. On Linux these are argv's bytes as given. On Windows argv holds the
// words in the ANSI code page, which loses what it cannot hold (a folder
// under a Chinese user name); the words are taken from the UTF-16 command
// line instead, split as the C runtime splits them.
#pragma once

#include <string>
#include <vector>

namespace kx {

std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace kx
