#include "tftpd/request_sockets.h"

#include <algorithm>

#include "tftpd/udp_socket.h"

namespace kx::tftpd {

RequestSockets::~RequestSockets() {
    for (const int fd : fds_) net::Close(fd);
}

std::optional<std::size_t> RequestSockets::IndexOf(int fd) const {
    const auto found = std::find(fds_.begin(), fds_.end(), fd);
    if (found == fds_.end()) return std::nullopt;
    return static_cast<std::size_t>(found - fds_.begin());
}

SystemError RequestSockets::Open(const Where& where, const std::vector<FixtureNetwork>& fixtures,
                                 int stop_fd) {
    const std::size_t count = std::max<std::size_t>(fixtures.size(), 1);
    std::uint16_t port = where.port;
    for (std::size_t i = 0; i < count; ++i) {
        const int fd = net::NewUdpSocket(true);
        if (fd < 0) return {net::LastError(), "cannot create socket"};
        fds_.push_back(fd);
        if (!fixtures.empty() && !net::BindToDevice(fd, fixtures[i].interface_name)) {
            return {net::LastError(), "fixture " + fixtures[i].name + ": cannot take interface " +
                                          fixtures[i].interface_name};
        }
        if (SystemError failure = Bind(fd, where, port, stop_fd)) {
            if (!fixtures.empty())
                failure.about = "fixture " + fixtures[i].name + ": " + failure.about;
            return failure;
        }
        // Port 0 picks one for the first; the others take the same.
        port = net::LocalPort(fd);
    }
    port_ = port;
    return {};
}

// Binds, waiting up to bind_wait while the port is still held.
SystemError RequestSockets::Bind(int fd, const Where& where, std::uint16_t port,
                                 int stop_fd) const {
    const auto give_up = std::chrono::steady_clock::now() + where.bind_wait;
    while (!net::Bind(fd, where.address, port)) {
        const std::error_code failure = net::LastError();
        if (!net::IsAddressInUse(failure) || std::chrono::steady_clock::now() >= give_up ||
            net::WaitReadable(stop_fd, 100)) {
            return {failure, "cannot bind UDP " + where.address_text + ":" + std::to_string(port)};
        }
    }
    return {};
}

}  // namespace kx::tftpd
