// A new temporary folder on POSIX: mkdtemp under the temporary directory.
#include <stdlib.h>

#include <stdexcept>
#include <string>

#include "tests/support/temp_dir.h"

namespace kx::test {

TempDir::TempDir(std::string_view prefix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

}  // namespace kx::test
