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
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/system_error.h"
#include "net_headers.h"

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
    SystemError Open(const Where& where, const std::vector<FixtureNetwork>& fixtures, int stop_fd);

    // The sockets, the fixture's own at its index.
    const std::vector<int>& fds() const { return fds_; }
    // The index of the socket fd, or nothing.
    std::optional<std::size_t> IndexOf(int fd) const;
    // The port bound, once open.
    std::uint16_t port() const { return port_; }

  private:
    SystemError Bind(int fd, const Where& where, std::uint16_t port, int stop_fd) const;

    std::vector<int> fds_;  // sockets: net::Close
    std::uint16_t port_ = 0;
};

}  // namespace kx::tftpd
