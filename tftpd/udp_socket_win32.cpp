/*
 * Carries out the socket interface with Winsock 2. Start must succeed (WSAStartup, version 2.2)
 * before any socket is made. Sockets are made non-inheritable and non-blocking, and their
 * connection-reset reports are turned off. The Poller keeps its own list of WSAPOLLFD entries and
 * scans their revents after each WSAPoll. Interfaces cannot be bound to and local addresses are
 * never reported, so the device functions fail and ReceiveFrom leaves local unchanged. Errors are
 * Winsock codes in the system category.
 */
#include <mswsock.h>
#include <windows.h>

#include <algorithm>
#include <system_error>

#include "tftpd/udp_socket.h"

namespace kx::tftpd::net {

namespace {

SOCKET AsSocket(int fd) {
    // The int holds the SOCKET's value, as made in NewUdpSocket, so casting back gives the same
    // handle.
    return static_cast<SOCKET>(fd);
}

class WsaPoller final : public Poller {
  public:
    bool Add(int fd) override {
        // Always succeeds; Remove drops every entry with that socket, so one added twice is
        // removed at once.
        fds_.push_back(WSAPOLLFD{AsSocket(fd), POLLRDNORM, 0});
        return true;
    }
    void Remove(int fd) override {
        std::erase_if(fds_, [fd](const WSAPOLLFD& one) { return one.fd == AsSocket(fd); });
    }
    bool Wait(std::chrono::microseconds timeout, std::vector<int>& ready) override {
        ready.clear();
        // WSAPoll waits only in milliseconds, so 1,500 µs waits 2 ms and never ends early.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout);
        const int count = ::WSAPoll(fds_.data(), static_cast<ULONG>(fds_.size()),
                                    timeout.count() < 0 ? -1 : static_cast<int>(ms.count()));
        // Unlike the epoll version, every failure returns false, with nothing ready.
        if (count == SOCKET_ERROR) return false;
        for (const WSAPOLLFD& one : fds_) {
            // WSAPoll rewrites revents on each call. Any nonzero value counts, so an entry with
            // POLLERR or POLLHUP is reported for its error to be read.
            if (one.revents != 0) ready.push_back(static_cast<int>(one.fd));
        }
        return true;
    }

  private:
    std::vector<WSAPOLLFD> fds_;
};

}  // namespace

SystemError Start() {
    WSADATA data{};
    const int result = ::WSAStartup(MAKEWORD(2, 2), &data);
    if (result == 0) return {};
    // WSAStartup returns its error code itself instead of setting it for WSAGetLastError.
    return {{result, std::system_category()}, "cannot start Winsock"};
}

int NewUdpSocket(bool /*with_local_address*/) {
    // Not inheritable; the local address of a request is not looked up: a
    // transfer socket bound to the same address as the request socket gets
    // its source address from the route to the client.
    const SOCKET socket =
        ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) return -1;
    u_long non_blocking = 1;
    // A datagram to a closed port must not fail the next receive on this socket.
    BOOL report = FALSE;
    DWORD ignored = 0;
    ::WSAIoctl(socket, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &ignored, nullptr,
               nullptr);
    // If non-blocking mode fails, the socket is closed and -1 returned, so receives never block
    // the loops.
    if (::ioctlsocket(socket, FIONBIO, &non_blocking) != 0) {
        ::closesocket(socket);
        return -1;
    }
    return static_cast<int>(socket);
}

void Close(int fd) {
    if (fd >= 0) ::closesocket(AsSocket(fd));
}

bool ParseAddress(const std::string& text, in_addr& address) {
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

// Windows binds a socket to an address, not to an interface, and every
// fixture's network has the same address: the requests of two units could
// not be told apart.
std::string DeviceBindingMissing() {
    return "--fixture is not supported on Windows: it cannot serve several networks "
           "with the same address, one per interface";
}

bool BindToDevice(int /*fd*/, const std::string& /*interface_name*/) {
    ::WSASetLastError(WSAEOPNOTSUPP);
    return false;
}

std::string BoundDevice(int /*fd*/) {
    ::WSASetLastError(WSAEOPNOTSUPP);
    return {};
}

bool Bind(int fd, const in_addr& address, std::uint16_t port) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr = address;
    local.sin_port = htons(port);
    return ::bind(AsSocket(fd), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

bool Connect(int fd, const sockaddr_in& peer) {
    return ::connect(AsSocket(fd), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0;
}

std::uint16_t LocalPort(int fd) {
    sockaddr_in local{};
    int length = sizeof local;
    if (::getsockname(AsSocket(fd), reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
    return ntohs(local.sin_port);
}

std::error_code LastError() {
    return {::WSAGetLastError(), std::system_category()};
}

// Compared as Winsock codes: not every library maps them to std::errc.
bool IsAddressInUse(const std::error_code& failure) {
    return failure == std::error_code(WSAEADDRINUSE, std::system_category());
}

bool IsAccessDenied(const std::error_code& failure) {
    return failure == std::error_code(WSAEACCES, std::system_category());
}

bool IsInterfaceGone(const std::error_code& failure) {
    return failure == std::error_code(WSAENETDOWN, std::system_category());
}

long ReceiveFrom(int fd, std::span<std::uint8_t> buffer, sockaddr_in& client, in_addr& /*local*/,
                 bool& truncated) {
    int length = sizeof client;
    const int size = ::recvfrom(AsSocket(fd), reinterpret_cast<char*>(buffer.data()),
                                static_cast<int>(buffer.size()), 0,
                                reinterpret_cast<sockaddr*>(&client), &length);
    // Winsock fails an oversized datagram with WSAEMSGSIZE after filling the buffer with its
    // start. That case returns the buffer's size, as on Linux: a 600-byte datagram in 516 bytes
    // gives 516, marked truncated.
    truncated = size == SOCKET_ERROR && ::WSAGetLastError() == WSAEMSGSIZE;
    if (truncated) return static_cast<long>(buffer.size());
    // Any other error, including WSAEWOULDBLOCK when nothing waits, gives -1 with truncated false.
    return size == SOCKET_ERROR ? -1 : size;
}

long Receive(int fd, std::span<std::uint8_t> buffer, bool& truncated) {
    const int size = ::recv(AsSocket(fd), reinterpret_cast<char*>(buffer.data()),
                            static_cast<int>(buffer.size()), 0);
    truncated = size == SOCKET_ERROR && ::WSAGetLastError() == WSAEMSGSIZE;
    if (truncated) return static_cast<long>(buffer.size());
    return size == SOCKET_ERROR ? -1 : size;
}

void Send(int fd, std::span<const std::uint8_t> datagram) {
    (void)::send(AsSocket(fd), reinterpret_cast<const char*>(datagram.data()),
                 static_cast<int>(datagram.size()), 0);
}

std::unique_ptr<Poller> NewPoller() {
    return std::make_unique<WsaPoller>();
}

bool WaitReadable(int fd, int timeout_ms) {
    WSAPOLLFD one{AsSocket(fd), POLLRDNORM, 0};
    return ::WSAPoll(&one, 1, timeout_ms) != 0;
}

}  // namespace kx::tftpd::net
