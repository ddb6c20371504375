#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        SetError(error,
                 "cannot create " + path.string() + ": " + std::generic_category().message(errno));
        return false;
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        SetError(error,
                 "cannot inspect " + path.string() + ": " + std::generic_category().message(errno));
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        SetError(error, path.string() + " is not a directory");
        return false;
    }
    if (info.st_uid != ::getuid()) {
        SetError(error, path.string() + " belongs to another user");
        return false;
    }
    if ((info.st_mode & 077) != 0) {
        SetError(error, path.string() + " is open to other users");
        return false;
    }
    return true;
}

std::optional<std::filesystem::path> StationRuntimeDir(std::string* error) {
    std::filesystem::path dir;
    // getenv is only read here, never written by this program.
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");  // NOLINT(concurrency-mt-unsafe)
    if (xdg != nullptr && xdg[0] == '/') {
        dir = std::filesystem::path(xdg) / "kx-station";
    } else {
        dir = "/tmp/kx-station-" + std::to_string(::getuid());
    }
    if (!EnsurePrivateDir(dir, error)) return std::nullopt;
    return dir;
}

}  // namespace kx
