// The station's runtime folder on Windows: %LOCALAPPDATA%\kx-station, which
// the user profile's own access rules already keep to its owner.
#include <cstdlib>
#include <system_error>

#include "runtime_dir.h"

namespace kx {
namespace {

void SetError(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
}

}  // namespace

bool EnsurePrivateDir(const std::filesystem::path& path, std::string* error) {
    std::error_code failure;
    std::filesystem::create_directory(path, failure);
    if (failure) {
        SetError(error, "cannot create " + path.string() + ": " + failure.message());
        return false;
    }
    if (std::filesystem::is_symlink(path, failure) ||
        !std::filesystem::is_directory(path, failure)) {
        SetError(error, path.string() + " is not a directory");
        return false;
    }
    return true;
}

std::optional<std::filesystem::path> StationRuntimeDir(std::string* error) {
    // Wide, so that a user name outside the ANSI code page still works; only read here.
    const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA");  // NOLINT(concurrency-mt-unsafe)
    if (local == nullptr || local[0] == L'\0') {
        SetError(error, "LOCALAPPDATA is not set");
        return std::nullopt;
    }
    std::filesystem::path dir = std::filesystem::path(local) / "kx-station";
    if (!EnsurePrivateDir(dir, error)) return std::nullopt;
    return dir;
}

}  // namespace kx
