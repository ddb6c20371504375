// A system call's failure as it travels up to the place that tells a person:
// the system's own code, untouched (errno in std::generic_category(), a Win32
// or Winsock code in std::system_category()), and what it was about (a path,
// or what was being done to what). The words are made once, at the end, as
// "ABOUT: reason"; until then a caller can still sort the code (a port in
// use is waited for, a held lock is reported as such).
#pragma once

#include <string>
#include <system_error>

namespace kx {

struct SystemError {
    std::error_code code;
    std::string about;  // UTF-8

    explicit operator bool() const { return static_cast<bool>(code); }
    // "ABOUT: reason".
    std::string Text() const { return about + ": " + code.message(); }
};

}  // namespace kx
