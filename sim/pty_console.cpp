/*
 * Wraps the pseudo-terminal master that the simulated unit prints to and reads from, and the
 * symbolic link that names its slave for the station. Open keeps only the master, so the master's
 * hang-up flag tells whether anyone has the slave open. WriteSome asks Listening before every
 * write, and ReadAvailable drains until a read stops. PortLink::Create makes the link, and the
 * destructor removes it only when it still points at the same target.
 */
#include "sim/pty_console.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "common/fd_io.h"
#include "common/pty_pair.h"

namespace kx::sim {

std::unique_ptr<PtyConsole> PtyConsole::Open(SystemError* failure) {
    auto pair = kx::OpenPtyPair(failure);
    if (!pair) return nullptr;
    // pair->slave closes here: the simulator keeps no descriptor of it.
    return std::unique_ptr<PtyConsole>(
        new PtyConsole(std::move(pair->master), std::move(pair->slave_name)));
}

bool PtyConsole::Listening() const {
    pollfd entry{master_.Get(), 0, 0};
    // A zero-timeout poll that asks for no events still reports POLLHUP. A poll error counts as
    // not listening.
    if (kx::PollRetry(&entry, 1, 0) < 0) return false;
    return (entry.revents & POLLHUP) == 0;
}

std::string PtyConsole::ReadAvailable() {
    std::string bytes;
    std::array<char, 4096> buffer{};
    while (true) {
        // Reads until a read gives 0 or fails, which needs the master to be non-blocking. The
        // bytes gathered so far are returned either way.
        const ssize_t count = kx::ReadRetry(master_.Get(), buffer.data(), buffer.size());
        if (count > 0) {
            bytes.append(buffer.data(), static_cast<std::size_t>(count));
            continue;
        }
        return bytes;  // EAGAIN: all read; EIO: the other side closed
    }
}

long PtyConsole::WriteSome(std::string_view bytes) {
    // Checked before every write, so output with nobody listening is refused with -1 instead of
    // queueing in the terminal.
    if (!Listening()) return -1;
    const ssize_t count = kx::WriteRetry(master_.Get(), bytes.data(), bytes.size());
    if (count >= 0) return count;
    // A full terminal (EAGAIN) gives 0 so the caller can retry later; any other error gives -1.
    return errno == EAGAIN ? 0 : -1;
}

std::unique_ptr<PortLink> PortLink::Create(const std::filesystem::path& dir,
                                           const std::string& name, const std::string& target,
                                           std::string* error) {
    const auto path = dir / name;
    std::error_code failure;
    // symlink_status looks at the link itself while exists follows it. A link whose target exists
    // is refused; a dangling one is removed and recreated. Any other file at path makes symlink
    // fail.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, failure))) {
        if (std::filesystem::exists(path, failure)) {
            if (error != nullptr) {
                *error = path.string() + " already points at " +
                         std::filesystem::read_symlink(path, failure).string() +
                         "; is another unit using that name? (remove the link or choose --name)";
            }
            return nullptr;
        }
        std::filesystem::remove(path, failure);
    }
    if (::symlink(target.c_str(), path.c_str()) != 0) {
        if (error != nullptr)
            *error =
                "cannot create " + path.string() + ": " + std::generic_category().message(errno);
        return nullptr;
    }
    return std::unique_ptr<PortLink>(new PortLink(path, target));
}

PortLink::~PortLink() {
    std::error_code failure;
    // Comparing the current target with the one created leaves alone a link that something else
    // has replaced since.
    if (std::filesystem::read_symlink(path_, failure) == target_)
        std::filesystem::remove(path_, failure);
}

}  // namespace kx::sim
