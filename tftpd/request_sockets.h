// The sockets the server takes requests on: one on the served address and
// port, or, for a bench of fixtures, one per fixture, bound to the fixture's
// network interface. Every unit of a bench has the same address, and so has
// the PC on every fixture's network: the interface a request came in on is
// what tells two units apart, and a socket bound to it answers by it.
//
// Sockets bound to different interfaces share the port without
// SO_REUSEADDR; one on an interface another server still holds waits for it
// as a single socket does (a server being replaced), and a server on every
// interface keeps them all out.
//
// A fixture's interface may be missing (its USB adapter unplugged): its
// fixture is left without a socket and the others are served. A socket
// bound to an interface that is deleted stays bound to the deleted one: it
// reports no error and never hears the interface re-created under the same
// name. Recheck, called now and then, closes such sockets and takes every
// missing interface again.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/system_error.h"
#include "net_headers.h"
#include "tftpd/udp_socket.h"

namespace kx::tftpd {

// A fixture of the bench as the server knows it: its name for the log and
// the interface its unit reaches the PC on.
struct FixtureNetwork {
    std::string name;
    std::string interface_name;
    bool operator==(const FixtureNetwork&) const = default;
};

class RequestSockets {
  public:
    RequestSockets() = default;
    RequestSockets(const RequestSockets&) = delete;
    RequestSockets& operator=(const RequestSockets&) = delete;
    ~RequestSockets();

    struct Where {
        in_addr address{};
        std::string address_text;  // for the failures' texts
        std::uint16_t port = 0;    // 0: a free one, the same for every fixture
        std::chrono::milliseconds bind_wait{0};
    };
    // Opens and binds one socket per fixture (one for none; fixtures only
    // where net::DeviceBindingMissing() is empty), retrying while
    // the port is held for up to bind_wait, or until stop_fd is readable.
    // A fixture whose interface cannot be taken is left without a socket
    // and named in the lines returned, for the log.
    SystemError Open(const Where& where, const std::vector<FixtureNetwork>& fixtures, int stop_fd,
                     std::vector<std::string>* lines);

    // Closes the sockets whose interface has gone and takes the fixtures
    // without one again, adding to and removing from poller; lines for the
    // log on what changed.
    std::vector<std::string> Recheck(net::Poller& poller);
    // The fixture's socket failed as an interface gone does (net::IsInterfaceGone):
    // closed, to be taken again by Recheck. The line for the log.
    std::string Lose(std::size_t fixture, const std::error_code& why, net::Poller& poller);

    // The sockets, the fixture's own at its index; -1 where it has none.
    const std::vector<int>& fds() const { return fds_; }
    // The number of fixtures with a socket (1 without fixtures).
    std::size_t taken() const;
    // The index of the socket fd, or nothing.
    std::optional<std::size_t> IndexOf(int fd) const;
    // The port bound, once open.
    std::uint16_t port() const { return port_; }

  private:
    SystemError Bind(int fd, const Where& where, std::uint16_t port, std::chrono::milliseconds wait,
                     int stop_fd) const;
    // A socket bound to fixture's interface and port; -1 and, in *failure, why not.
    int Take(std::size_t fixture, std::uint16_t port, std::chrono::milliseconds wait, int stop_fd,
             SystemError* failure) const;
    // The log's line for a fixture whose interface cannot be taken.
    std::string Missing(std::size_t fixture, const SystemError& why) const;

    Where where_;
    std::vector<FixtureNetwork> fixtures_;
    std::vector<int> fds_;  // sockets: net::Close
    // Per fixture without a socket: the line that told why, not told again.
    std::vector<std::string> said_;
    std::uint16_t port_ = 0;
};

}  // namespace kx::tftpd
