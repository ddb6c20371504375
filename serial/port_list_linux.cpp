// Port discovery on Linux: the ttys that sysfs shows with a device behind
// them, and the links that simulated units and tests leave in the station's
// port directory.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "common/runtime_dir.h"
#include "serial/comm.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

// UNIX 98 pseudo-terminal slaves (/dev/pts/N) do not appear in sysfs.
constexpr unsigned kPtySlaveMajorFirst = 136;
constexpr unsigned kPtySlaveMajorLast = 143;

// The serial core's "type" attribute: 0 is PORT_UNKNOWN, a port slot with no UART.
bool UnknownUartType(const fs::path& tty_dir) {
    std::ifstream file(tty_dir / "type");
    std::string type;
    return file && (file >> type) && type == "0";
}

// Appends /dev/NAME for each tty with a real device behind it; false when the
// class directory cannot be read.
bool ListSysfsTtys(const fs::path& sysfs_root, std::vector<std::string>& names) {
    std::error_code error;
    fs::directory_iterator entries(sysfs_root / "class" / "tty", error);
    if (error) return false;
    for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
        if (error) return false;
        const fs::path dir = entries->path();
        if (!fs::exists(dir / "device", error) || UnknownUartType(dir)) continue;
        names.push_back("/dev/" + dir.filename().string());
    }
    return !error;
}

bool IsTtyDevice(const fs::path& sysfs_root, const fs::path& Target) {
    struct stat info {};
    if (::stat(Target.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return false;
    const unsigned major = ::major(info.st_rdev);
    if (major >= kPtySlaveMajorFirst && major <= kPtySlaveMajorLast) return true;
    std::error_code error;
    const fs::path subsystem = fs::read_symlink(
        sysfs_root / "dev" / "char" /
            (std::to_string(major) + ":" + std::to_string(::minor(info.st_rdev))) / "subsystem",
        error);
    return !error && subsystem.filename() == "tty";
}

// Appends the path of each link to a tty; false when the directory exists
// but cannot be read.
bool ListPortLinks(const fs::path& sysfs_root, const fs::path& ports_dir,
                   std::vector<std::string>& names) {
    std::error_code error;
    if (ports_dir.empty() || !fs::exists(fs::symlink_status(ports_dir, error))) return true;
    fs::directory_iterator entries(ports_dir, error);
    if (error) return false;
    for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
        if (error) return false;
        if (!entries->is_symlink(error) || !IsTtyDevice(sysfs_root, entries->path())) continue;
        names.push_back(entries->path().string());
    }
    return !error;
}

}  // namespace

void ListSerialPorts(std::vector<std::string>& Target, const std::string& sysfs_root,
                     const std::string& ports_dir) {
    std::vector<std::string> names;
    if (!ListSysfsTtys(sysfs_root, names) || !ListPortLinks(sysfs_root, ports_dir, names)) return;
    SortPortNames(names);
    Target = std::move(names);
}

void ListSerialPorts(std::vector<std::string>& Target, std::string* ports_dir_problem) {
    // Without a usable runtime directory there are no announced ports, but the
    // machine's own ports are still listed.
    std::string problem;
    const auto ports_dir = kx::StationPortsDir(&problem);
    if (ports_dir_problem != nullptr) *ports_dir_problem = ports_dir ? std::string() : problem;
    ListSerialPorts(Target, "/sys", ports_dir ? ports_dir->string() : std::string());
}

}  // namespace kx
