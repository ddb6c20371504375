// A new temporary folder on Windows: a name from the process id and a count
// under %TEMP%, taken by the first CreateDirectoryW that makes it.
#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "tests/support/temp_dir.h"

namespace kx::test {

TempDir::TempDir(std::string_view prefix) {
    static std::atomic<unsigned> count{0};
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::filesystem::path candidate =
            base / (std::string(prefix) + "-" + std::to_string(::GetCurrentProcessId()) + "-" +
                    std::to_string(count++));
        if (::CreateDirectoryW(candidate.c_str(), nullptr) != 0) {
            path_ = candidate;
            return;
        }
        if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    throw std::runtime_error("cannot make a temporary folder");
}

}  // namespace kx::test
