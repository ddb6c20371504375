#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "common/pty_pair.h"

namespace kx {

std::optional<PtyPair> OpenPtyPair(SystemError* failure) {
    auto fail = [&](const std::string& what) {
        if (failure != nullptr) *failure = {{errno, std::generic_category()}, what};
        return std::nullopt;
    };
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        return fail("cannot open a pseudo-terminal");
    }
    PtyPair pair{UniqueFd(master), UniqueFd(slave), {}};
    std::array<char, 128> name{};
    if (::ttyname_r(slave, name.data(), name.size()) != 0) {
        return fail("cannot name the pseudo-terminal");
    }
    pair.slave_name = name.data();
    termios settings{};
    if (::tcgetattr(slave, &settings) != 0) return fail("cannot read the terminal settings");
    ::cfmakeraw(&settings);
    ::cfsetspeed(&settings, B115200);
    if (::tcsetattr(slave, TCSANOW, &settings) != 0) return fail("cannot set raw mode");
    const int flags = ::fcntl(master, F_GETFL);
    if (flags < 0 || ::fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0 ||
        ::fcntl(master, F_SETFD, FD_CLOEXEC) != 0 || ::fcntl(slave, F_SETFD, FD_CLOEXEC) != 0) {
        return fail("cannot set up the pseudo-terminal");
    }
    return pair;
}

}  // namespace kx
