/*
 * Keeps one request socket per fixture in fds_, indexed by fixture, with -1 where a fixture has
 * none; with no fixtures it keeps a single socket. Open must run first: it records where_ and
 * fixtures_, sizes said_ and binds every socket on one port. Recheck and Lose then keep fds_,
 * said_ and the caller's poller in step as interfaces go and come back. For each fixture without a
 * socket, said_ holds the last line logged about it, so that Recheck does not repeat it.
 */
#include "tftpd/request_sockets.h"

#include <algorithm>

namespace kx::tftpd {

RequestSockets::~RequestSockets() {
    for (const int fd : fds_) net::Close(fd);
}

std::optional<std::size_t> RequestSockets::IndexOf(int fd) const {
    if (fd < 0) return std::nullopt;
    const auto found = std::find(fds_.begin(), fds_.end(), fd);
    if (found == fds_.end()) return std::nullopt;
    return static_cast<std::size_t>(found - fds_.begin());
}

std::size_t RequestSockets::taken() const {
    return static_cast<std::size_t>(
        std::count_if(fds_.begin(), fds_.end(), [](int fd) { return fd >= 0; }));
}

SystemError RequestSockets::Open(const Where& where, const std::vector<FixtureNetwork>& fixtures,
                                 int stop_fd, std::vector<std::string>* lines) {
    where_ = where;
    fixtures_ = fixtures;
    said_.assign(fixtures.size(), {});
    // With no fixtures one socket is still taken, and Take skips the device binding because
    // fixtures_ is empty.
    const std::size_t count = std::max<std::size_t>(fixtures.size(), 1);
    std::uint16_t port = where.port;
    for (std::size_t i = 0; i < count; ++i) {
        SystemError failure;
        fds_.push_back(Take(i, port, where.bind_wait, stop_fd, &failure));
        if (fds_.back() >= 0) {
            // Port 0 picks one for the first taken; the others take the same.
            port = net::LocalPort(fds_.back());
        } else if (failure.about.empty()) {
            // An empty about marks an interface that could not be taken: the fixture stays at -1
            // and its line goes to the log; any other failure ends Open.
            said_[i] = Missing(i, failure);  // its interface missing
            lines->push_back(said_[i]);
        } else {
            return failure;
        }
    }
    // Reached when port 0 was asked for and no fixture's socket bound: a probe socket finds a free
    // port, and Recheck later binds the fixtures on it.
    if (port == 0) {
        // No fixture's interface to pick a port on: any free one.
        const int probe = net::NewUdpSocket();
        if (probe < 0 || !net::Bind(probe, where.address, 0)) {
            net::Close(probe);
            return {net::LastError(), "cannot bind UDP " + where.address_text + ":0"};
        }
        port = net::LocalPort(probe);
        net::Close(probe);
    }
    port_ = port;
    return {};
}

// With fixtures, an interface that cannot be taken comes back as a failure
// with an empty about; any other failure says what failed.
int RequestSockets::Take(std::size_t fixture, std::uint16_t port, std::chrono::milliseconds wait,
                         int stop_fd, SystemError* failure) const {
    const int fd = net::NewUdpSocket(true);
    if (fd < 0) {
        *failure = {net::LastError(), "cannot create socket"};
        return -1;
    }
    // A BindToDevice failure leaves about empty, which Open and Recheck read as a missing
    // interface.
    if (!fixtures_.empty() && !net::BindToDevice(fd, fixtures_[fixture].interface_name)) {
        *failure = {net::LastError(), ""};
        net::Close(fd);
        return -1;
    }
    // A SystemError that holds a failure tests true; a bind failure gets the fixture's name in
    // about, so it is never mistaken for a missing interface.
    if ((*failure = Bind(fd, where_, port, wait, stop_fd))) {
        if (!fixtures_.empty())
            failure->about = "fixture " + fixtures_[fixture].name + ": " + failure->about;
        net::Close(fd);
        return -1;
    }
    return fd;
}

std::string RequestSockets::Missing(std::size_t fixture, const SystemError& why) const {
    // Example: a missing interface, with no about, shows only the system message in parentheses; a
    // bind failure shows its full text.
    const std::string reason = why.about.empty() ? why.code.message() : why.Text();
    return "fixture " + fixtures_[fixture].name + ": cannot take interface " +
           fixtures_[fixture].interface_name + " (" + reason + "); trying again every second";
}

std::vector<std::string> RequestSockets::Recheck(net::Poller& poller) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < fixtures_.size(); ++i) {
        const std::string& name = fixtures_[i].interface_name;
        // A socket whose bound device no longer reads back as its interface is closed here; the
        // check below then retakes it in the same pass.
        if (fds_[i] >= 0 && net::BoundDevice(fds_[i]) != name) {
            lines.push_back(Lose(i, net::LastError(), poller));
        }
        if (fds_[i] >= 0) continue;
        SystemError failure;
        // With a wait of 0 and no stop_fd there is a single bind attempt, since give_up has
        // already passed at the first address-in-use.
        const int fd = Take(i, port_, std::chrono::milliseconds(0), -1, &failure);
        if (fd < 0) {
            // Told once for each reason, not every second.
            std::string line = Missing(i, failure);
            // Lose stored what a failed retake would say, so its own line is not followed by a
            // duplicate.
            if (line != said_[i]) lines.push_back(said_[i] = std::move(line));
            continue;
        }
        // A socket the poller cannot watch is closed, and the fixture stays without one until the
        // next Recheck; said_ is left as it was.
        if (!poller.Add(fd)) {
            lines.push_back("fixture " + fixtures_[i].name + ": " +
                            SystemError{net::LastError(), "cannot wait for its datagrams"}.Text());
            net::Close(fd);
            continue;
        }
        fds_[i] = fd;
        // Cleared so that a later loss of this interface is told again.
        said_[i].clear();
        lines.push_back("fixture " + fixtures_[i].name + ": interface " + name +
                        " taken, serving it");
    }
    return lines;
}

std::string RequestSockets::Lose(std::size_t fixture, const std::error_code& why,
                                 net::Poller& poller) {
    // Removed from the poller before closing, while the descriptor still names this socket.
    poller.Remove(fds_[fixture]);
    net::Close(fds_[fixture]);
    fds_[fixture] = -1;
    said_[fixture] = Missing(fixture, {why, ""});  // what its retaking will say
    return "fixture " + fixtures_[fixture].name + ": interface " +
           fixtures_[fixture].interface_name + " is gone (" + why.message() +
           "); trying again every second";
}

// Binds, waiting up to wait while the port is still held.
SystemError RequestSockets::Bind(int fd, const Where& where, std::uint16_t port,
                                 std::chrono::milliseconds wait, int stop_fd) const {
    const auto give_up = std::chrono::steady_clock::now() + wait;
    while (!net::Bind(fd, where.address, port)) {
        const std::error_code failure = net::LastError();
        // Only address-in-use is retried, about every 100 ms until give_up, and a readable stop_fd
        // ends the wait at once. Example: a bind_wait of 2 s allows about 20 attempts.
        if (!net::IsAddressInUse(failure) || std::chrono::steady_clock::now() >= give_up ||
            net::WaitReadable(stop_fd, 100)) {
            return {failure, "cannot bind UDP " + where.address_text + ":" + std::to_string(port)};
        }
    }
    return {};
}

}  // namespace kx::tftpd
