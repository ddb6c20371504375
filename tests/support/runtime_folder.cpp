#include "tests/support/runtime_folder.h"

#include <cstdlib>

namespace kx::test {

// The environment is changed before any thread of the test starts, and put
// back after they end.
PrivateRuntimeFolder::PrivateRuntimeFolder() {
    if (const char* former = std::getenv("XDG_RUNTIME_DIR")) former_ = former;  // NOLINT
    ::setenv("XDG_RUNTIME_DIR", Root().c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
}

PrivateRuntimeFolder::~PrivateRuntimeFolder() {
    if (former_) {
        ::setenv("XDG_RUNTIME_DIR", former_->c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");  // NOLINT(concurrency-mt-unsafe)
    }
}

}  // namespace kx::test
