// The unit's console: the master side of a pseudo-terminal, whose slave the
// station opens as it would a USB serial adapter, announced by a symbolic
// link in the station's port directory.
//
// The slave is set to raw mode once, as a UART would carry bytes, and the
// simulator keeps no descriptor of it open, so the master reports a hang-up
// exactly while nobody has the port open. Output printed then is dropped, as
// a real UART's output is lost with nobody listening.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/system_error.h"
#include "common/unique_fd.h"

namespace kx::sim {

class PtyConsole {
  public:
    // Opens a pseudo-terminal; on failure returns nothing and the system's
    // failure.
    static std::unique_ptr<PtyConsole> Open(SystemError* failure);
    PtyConsole(const PtyConsole&) = delete;
    PtyConsole& operator=(const PtyConsole&) = delete;

    int fd() const { return master_.Get(); }  // non-blocking master
    const std::string& tty_name() const { return tty_name_; }

    // Whether someone has the slave open.
    bool Listening() const;
    // Reads whatever is waiting (nothing when no one is there).
    std::string ReadAvailable();
    // Writes as much as the terminal takes now; returns the count, or -1
    // when nobody listens (the rest is to be dropped).
    long WriteSome(std::string_view bytes);

  private:
    PtyConsole(kx::UniqueFd master, std::string tty_name)
        : master_(std::move(master)), tty_name_(std::move(tty_name)) {}
    kx::UniqueFd master_;
    std::string tty_name_;
};

// A symbolic link to the console in the port directory, removed on
// destruction if it still points there.
class PortLink {
  public:
    // Refuses to replace a link whose target exists (another unit may be
    // using the name); a dangling one left by a killed simulator is replaced.
    static std::unique_ptr<PortLink> Create(const std::filesystem::path& dir,
                                            const std::string& name, const std::string& target,
                                            std::string* error);
    ~PortLink();
    PortLink(const PortLink&) = delete;
    PortLink& operator=(const PortLink&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    PortLink(std::filesystem::path path, std::string target)
        : path_(std::move(path)), target_(std::move(target)) {}
    std::filesystem::path path_;
    std::string target_;
};

}  // namespace kx::sim
