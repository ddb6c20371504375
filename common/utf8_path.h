// Paths to and from UTF-8 text, the form every text of the project takes.
// A std::filesystem::path made from a narrow string, or its string(), goes
// through the system's narrow encoding, which on Windows cannot hold every
// name (a user name in Chinese under an ANSI code page); these go through
// UTF-8 instead. On Linux both keep the bytes as they are.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kx {

std::filesystem::path PathFromUtf8(std::string_view text);
std::string Utf8FromPath(const std::filesystem::path& path);

}  // namespace kx
