// A private runtime folder: a new temporary folder made XDG_RUNTIME_DIR for
// this process (and the programs it starts), so that the station's runtime
// directory, its port links and its pid file are the test's own. The former
// value comes back, and the folder goes, at the end.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

namespace kx::test {

class PrivateRuntimeFolder {
  public:
    PrivateRuntimeFolder();
    PrivateRuntimeFolder(const PrivateRuntimeFolder&) = delete;
    PrivateRuntimeFolder& operator=(const PrivateRuntimeFolder&) = delete;
    ~PrivateRuntimeFolder();

    // The folder given as XDG_RUNTIME_DIR.
    const std::filesystem::path& Root() const { return folder_.path(); }

  private:
    TempDir folder_{"kx-runtime"};
    std::optional<std::string> former_;
};

}  // namespace kx::test
