// A new temporary folder, removed with all it holds at the end.
#pragma once

#include <filesystem>
#include <string_view>

namespace kx::test {

class TempFolder {
  public:
    // The folder's name begins with prefix; throws when it cannot be made.
    explicit TempFolder(std::string_view prefix);
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace kx::test
