/*
 * Carries out the socket interface with BSD sockets and epoll. Sockets are made non-blocking and
 * close-on-exec in one socket() call. Request sockets ask for IP_PKTINFO so ReceiveFrom can give
 * the local address each datagram came to. Receives retry when a signal interrupts them, and
 * errors are read from errno. The Poller waits with epoll_pwait2 to the microsecond, or with
 * epoll_wait to the millisecond where the kernel lacks epoll_pwait2.
 */
#include <net/if.h>
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "tftpd/udp_socket.h"

namespace kx::tftpd::net {

namespace {

class EpollPoller final : public Poller {
  public:
    // If epoll_create1 fails, fd_ is -1; Add then refuses every descriptor and Wait fails.
    EpollPoller() : fd_(::epoll_create1(EPOLL_CLOEXEC)) {}
    ~EpollPoller() override {
        if (fd_ >= 0) ::close(fd_);
    }
    EpollPoller(const EpollPoller&) = delete;
    EpollPoller& operator=(const EpollPoller&) = delete;

    bool Add(int fd) override {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        return fd_ >= 0 && ::epoll_ctl(fd_, EPOLL_CTL_ADD, fd, &event) == 0;
    }
    void Remove(int fd) override { ::epoll_ctl(fd_, EPOLL_CTL_DEL, fd, nullptr); }
    // No EPOLLET is set, so epoll is level-triggered: if more than 64 descriptors are ready, those
    // left out are reported again by the next Wait.
    bool Wait(std::chrono::microseconds timeout, std::vector<int>& ready) override {
        ready.clear();
        std::array<epoll_event, 64> events{};
        // To the microsecond where the kernel has epoll_pwait2 (5.11 on).
        const auto seconds = std::chrono::floor<std::chrono::seconds>(timeout);
        // Splits the timeout into seconds and nanoseconds: 2,500,000 µs gives {2, 500000000}. A
        // negative timeout passes nullptr instead, so this split is unused.
        const timespec wait{seconds.count(), std::chrono::nanoseconds(timeout - seconds).count()};
        int count = ::epoll_pwait2(fd_, events.data(), events.size(),
                                   timeout.count() < 0 ? nullptr : &wait, nullptr);
        // ENOSYS means the kernel has no epoll_pwait2. Rounding up keeps the wait from ending
        // early: 1,500 µs waits 2 ms, and 0 stays 0.
        if (count < 0 && errno == ENOSYS) {
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout);
            count = ::epoll_wait(fd_, events.data(), events.size(),
                                 timeout.count() < 0 ? -1 : static_cast<int>(ms.count()));
        }
        // A wait cut short by a signal counts as done with nothing ready, so the caller simply
        // waits again; any other failure returns false.
        if (count < 0) return errno == EINTR;
        for (int i = 0; i < count; ++i) ready.push_back(events[i].data.fd);
        return true;
    }

  private:
    int fd_;
};

}  // namespace

SystemError Start() {
    return {};
}

int NewUdpSocket(bool with_local_address) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    // If IP_PKTINFO cannot be set, the socket is closed, so a caller never gets a socket that
    // cannot report local addresses.
    if (fd >= 0 && with_local_address &&
        ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void Close(int fd) {
    if (fd >= 0) ::close(fd);
}

bool ParseAddress(const std::string& text, in_addr& address) {
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

std::string DeviceBindingMissing() {
    return {};
}

bool BindToDevice(int fd, const std::string& interface_name) {
    return ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, interface_name.data(),
                        static_cast<socklen_t>(interface_name.size())) == 0;
}

std::string BoundDevice(int fd) {
    // One byte more than the length passed to getsockopt, so the name stays null-terminated even
    // when the kernel fills all IFNAMSIZ bytes.
    std::array<char, IFNAMSIZ + 1> name{};
    auto length = static_cast<socklen_t>(name.size() - 1);
    if (::getsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, name.data(), &length) != 0) return {};
    return name.data();
}

bool Bind(int fd, const in_addr& address, std::uint16_t port) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr = address;
    local.sin_port = htons(port);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

bool Connect(int fd, const sockaddr_in& peer) {
    return ::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0;
}

std::uint16_t LocalPort(int fd) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
    return ntohs(local.sin_port);
}

std::error_code LastError() {
    // Reads errno as it stands now, so it must be called straight after the failing call, before
    // anything else can change errno.
    return {errno, std::generic_category()};
}

bool IsAddressInUse(const std::error_code& failure) {
    return failure == std::errc::address_in_use;
}

bool IsAccessDenied(const std::error_code& failure) {
    return failure == std::errc::permission_denied;
}

bool IsInterfaceGone(const std::error_code& failure) {
    return failure == std::errc::no_such_device ||
           failure == std::errc::no_such_device_or_address || failure == std::errc::network_down;
}

long ReceiveFrom(int fd, std::span<std::uint8_t> buffer, sockaddr_in& client, in_addr& local,
                 bool& truncated) {
    iovec io{buffer.data(), buffer.size()};
    std::array<char, CMSG_SPACE(sizeof(in_pktinfo))> control{};
    msghdr message{};
    message.msg_name = &client;
    message.msg_namelen = sizeof client;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    // Room for one in_pktinfo message. On a socket without IP_PKTINFO none arrives, and local is
    // left as it was.
    message.msg_controllen = control.size();
    ssize_t size = 0;
    do {
        size = ::recvmsg(fd, &message, 0);
    } while (size < 0 && errno == EINTR);
    // Covers EAGAIN, when nothing waits, as well as real errors.
    if (size < 0) return -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info{};
            // Copied out because CMSG_DATA need not be aligned for in_pktinfo.
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            // ipi_spec_dst is the local address of the packet, while ipi_addr is the destination
            // in its header.
            local = info.ipi_spec_dst;
        }
    }
    truncated = (message.msg_flags & MSG_TRUNC) != 0;
    return size;
}

long Receive(int fd, std::span<std::uint8_t> buffer, bool& truncated) {
    ssize_t size = 0;
    do {
        // MSG_TRUNC: the datagram's real size, even when it did not fit.
        size = ::recv(fd, buffer.data(), buffer.size(), MSG_TRUNC);
    } while (size < 0 && errno == EINTR);
    if (size < 0) return -1;
    // With MSG_TRUNC, recv returns the full size: a 600-byte datagram in a 516-byte buffer returns
    // 600 here, is marked truncated, and 516 is given back.
    truncated = static_cast<std::size_t>(size) > buffer.size();
    return truncated ? static_cast<long>(buffer.size()) : size;
}

void Send(int fd, std::span<const std::uint8_t> datagram) {
    (void)::send(fd, datagram.data(), datagram.size(), MSG_NOSIGNAL);
}

std::unique_ptr<Poller> NewPoller() {
    return std::make_unique<EpollPoller>();
}

bool WaitReadable(int fd, int timeout_ms) {
    pollfd one{fd, POLLIN, 0};
    return ::poll(&one, 1, timeout_ms) != 0;
}

}  // namespace kx::tftpd::net
