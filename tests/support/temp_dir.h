// A new temporary folder, removed with all it holds at the end.
#pragma once

#include <filesystem>
#include <string_view>

namespace kx::test {

class TempDir {
  public:
    // The folder's name begins with prefix; throws when it cannot be made.
    explicit TempDir(std::string_view prefix = "kx-test");
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace kx::test
