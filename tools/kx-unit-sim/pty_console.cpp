/*
 * Opens a pseudo-terminal whose slave side is set to raw mode at 115200 baud and is then left for
 * an outside terminal program to open by name, while this side reads and writes the master without
 * blocking. PortLink publishes that slave name as a symlink in a chosen directory and, when
 * destroyed, removes the link only if it still points at the same target.
 */
#include "pty_console.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace kxsim {

std::unique_ptr<PtyConsole> PtyConsole::Open(std::string* error) {
    int master = -1;
    int slave = -1;
    // Builds the message from errno before closing anything, so the text describes the call that
    // failed, then closes whichever descriptors were opened.
    auto fail = [&](const std::string& what) {
        if (error != nullptr) *error = what + ": " + std::generic_category().message(errno);
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
        return nullptr;
    };
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return fail("cannot open a pseudo-terminal");
    std::array<char, 128> name{};
    if (::ttyname_r(slave, name.data(), name.size()) != 0)
        return fail("cannot name the pseudo-terminal");
    termios settings{};
    if (::tcgetattr(slave, &settings) != 0) return fail("cannot read the terminal settings");
    ::cfmakeraw(&settings);
    ::cfsetspeed(&settings, B115200);
    if (::tcsetattr(slave, TCSANOW, &settings) != 0) return fail("cannot set raw mode");
    // A non-blocking master lets ReadAvailable and WriteSome return at once when nothing is
    // pending, and FD_CLOEXEC keeps the master out of child processes.
    const int flags = ::fcntl(master, F_GETFL);
    if (flags < 0 || ::fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0 ||
        ::fcntl(master, F_SETFD, FD_CLOEXEC) != 0) {
        return fail("cannot set up the pseudo-terminal");
    }
    ::close(slave);
    return std::unique_ptr<PtyConsole>(new PtyConsole(master, name.data()));
}

PtyConsole::~PtyConsole() {
    ::close(master_);
}

bool PtyConsole::Listening() const {
    pollfd entry{master_, 0, 0};
    if (::poll(&entry, 1, 0) < 0) return false;
    // With events set to 0, poll still reports POLLHUP, which the master shows while no process
    // holds the slave open (the slave was closed in Open), so this is false until a terminal
    // program attaches.
    return (entry.revents & POLLHUP) == 0;
}

std::string PtyConsole::ReadAvailable() {
    std::string bytes;
    std::array<char, 4096> buffer{};
    // Drains every pending byte in one call, retrying reads that a signal interrupted.
    while (true) {
        const ssize_t count = ::read(master_, buffer.data(), buffer.size());
        if (count > 0) {
            bytes.append(buffer.data(), static_cast<std::size_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        return bytes;  // EAGAIN: all read; EIO: the other side closed
    }
}

// Returns the count written, which may be less than bytes.size(), so the caller must resend the
// rest; 0 means the buffer is full for now, and -1 means nobody is listening or the write failed.
long PtyConsole::WriteSome(std::string_view bytes) {
    if (!Listening()) return -1;
    while (true) {
        const ssize_t count = ::write(master_, bytes.data(), bytes.size());
        if (count >= 0) return count;
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return 0;
        return -1;
    }
}

std::unique_ptr<PortLink> PortLink::Create(const std::filesystem::path& dir,
                                           const std::string& name, const std::string& target,
                                           std::string* error) {
    const auto path = dir / name;
    std::error_code failure;
    // symlink_status looks at the link itself, while exists follows it, so a link to a live target
    // is refused and a dangling one is removed and replaced.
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
    // Compares the link's contents with target so that a link since replaced by someone else is
    // left in place.
    if (std::filesystem::read_symlink(path_, failure) == target_)
        std::filesystem::remove(path_, failure);
}

}  // namespace kxsim
