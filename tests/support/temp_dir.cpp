// The temporary folder's removal; temp_dir_posix.cpp and temp_dir_win32.cpp
// make it.
#include "tests/support/temp_dir.h"

#include <system_error>

namespace kx::test {

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace kx::test
