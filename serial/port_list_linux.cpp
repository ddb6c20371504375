// Port discovery on Linux: the ttys that sysfs shows with a device behind
// them, and the links that simulated units and tests leave in the station's
// port directory.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "comm.h"
#include "runtime_dir.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

// UNIX 98 pseudo-terminal slaves (/dev/pts/N) do not appear in sysfs.
constexpr unsigned kPtySlaveMajorFirst = 136;
constexpr unsigned kPtySlaveMajorLast = 143;

// The serial core's "type" attribute: 0 is PORT_UNKNOWN, a port slot with no UART.
bool UnknownUartType(const fs::path& TtyDir) {
    std::ifstream file(TtyDir / "type");
    std::string type;
    return file && (file >> type) && type == "0";
}

// Appends /dev/NAME for each tty with a real device behind it; false when the
// class directory cannot be read.
bool ListSysfsTtys(const fs::path& SysfsRoot, std::vector<std::string>& Names) {
    std::error_code error;
    fs::directory_iterator entries(SysfsRoot / "class" / "tty", error);
    if (error) return false;
    for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
        if (error) return false;
        const fs::path dir = entries->path();
        if (!fs::exists(dir / "device", error) || UnknownUartType(dir)) continue;
        Names.push_back("/dev/" + dir.filename().string());
    }
    return !error;
}

bool IsTtyDevice(const fs::path& SysfsRoot, const fs::path& Target) {
    struct stat info {};
    if (::stat(Target.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return false;
    const unsigned major = ::major(info.st_rdev);
    if (major >= kPtySlaveMajorFirst && major <= kPtySlaveMajorLast) return true;
    std::error_code error;
    const fs::path subsystem = fs::read_symlink(
        SysfsRoot / "dev" / "char" /
            (std::to_string(major) + ":" + std::to_string(::minor(info.st_rdev))) / "subsystem",
        error);
    return !error && subsystem.filename() == "tty";
}

// Appends the path of each link to a tty; false when the directory exists
// but cannot be read.
bool ListPortLinks(const fs::path& SysfsRoot, const fs::path& PortsDir,
                   std::vector<std::string>& Names) {
    std::error_code error;
    if (PortsDir.empty() || !fs::exists(fs::symlink_status(PortsDir, error))) return true;
    fs::directory_iterator entries(PortsDir, error);
    if (error) return false;
    for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
        if (error) return false;
        if (!entries->is_symlink(error) || !IsTtyDevice(SysfsRoot, entries->path())) continue;
        Names.push_back(entries->path().string());
    }
    return !error;
}

}  // namespace

void ListSerialPorts(std::vector<std::string>& Target, const std::string& SysfsRoot,
                     const std::string& PortsDir) {
    std::vector<std::string> names;
    if (!ListSysfsTtys(SysfsRoot, names) || !ListPortLinks(SysfsRoot, PortsDir, names)) return;
    SortPortNames(names);
    Target = std::move(names);
}

void ListSerialPorts(std::vector<std::string>& Target, std::string* PortsDirProblem) {
    // Without a usable runtime directory there are no announced ports, but the
    // machine's own ports are still listed.
    std::string problem;
    const auto portsDir = kx::StationPortsDir(&problem);
    if (PortsDirProblem != nullptr) *PortsDirProblem = portsDir ? std::string() : problem;
    ListSerialPorts(Target, "/sys", portsDir ? portsDir->string() : std::string());
}

}  // namespace kx
