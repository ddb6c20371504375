#include "runtime_folder.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace kx::test {

// The environment is changed before any thread of the test starts, and put
// back after they end.
PrivateRuntimeFolder::PrivateRuntimeFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kx-runtime-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    if (const char* former = std::getenv("XDG_RUNTIME_DIR")) former_ = former;  // NOLINT
    ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
}

PrivateRuntimeFolder::~PrivateRuntimeFolder() {
    if (former_) {
        ::setenv("XDG_RUNTIME_DIR", former_->c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");  // NOLINT(concurrency-mt-unsafe)
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

}  // namespace kx::test
