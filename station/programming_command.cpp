#include "station/programming_command.h"

#include <algorithm>

namespace kx {

std::string ComposeProgrammingCommand(std::string_view wan, std::string_view sn) {
    std::string command = "setmac ";
    command += wan;
    command += " \"";
    command += sn;
    command += "\" 61803398";
    command += "\r";
    return command;
}

bool IsSafeCommandField(std::string_view field) {
    constexpr std::string_view kSyntax = "\"'\\;$#`";
    return std::all_of(field.begin(), field.end(), [&](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte > 0x20 && byte < 0x7f && kSyntax.find(c) == std::string_view::npos;
    });
}

bool IsSafeWanField(std::string_view field) {
    return std::all_of(field.begin(), field.end(), [](char c) {
        return c == ':' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') ||
               (c >= 'a' && c <= 'f');
    });
}

}  // namespace kx
