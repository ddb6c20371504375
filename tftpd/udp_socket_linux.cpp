#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "udp_socket.h"

namespace kx::tftpd::net {

namespace {

class EpollPoller final : public Poller {
  public:
    EpollPoller() : fd_(::epoll_create1(EPOLL_CLOEXEC)) {}
    ~EpollPoller() override {
        if (fd_ >= 0) ::close(fd_);
    }
    EpollPoller(const EpollPoller&) = delete;
    EpollPoller& operator=(const EpollPoller&) = delete;

    bool Add(int Fd) override {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = Fd;
        return fd_ >= 0 && ::epoll_ctl(fd_, EPOLL_CTL_ADD, Fd, &event) == 0;
    }
    void Remove(int Fd) override { ::epoll_ctl(fd_, EPOLL_CTL_DEL, Fd, nullptr); }
    bool Wait(std::chrono::microseconds Timeout, std::vector<int>& Ready) override {
        Ready.clear();
        std::array<epoll_event, 64> events{};
        // To the microsecond where the kernel has epoll_pwait2 (5.11 on).
        const auto seconds = std::chrono::floor<std::chrono::seconds>(Timeout);
        const timespec wait{seconds.count(), std::chrono::nanoseconds(Timeout - seconds).count()};
        int count = ::epoll_pwait2(fd_, events.data(), events.size(),
                                   Timeout.count() < 0 ? nullptr : &wait, nullptr);
        if (count < 0 && errno == ENOSYS) {
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(Timeout);
            count = ::epoll_wait(fd_, events.data(), events.size(),
                                 Timeout.count() < 0 ? -1 : static_cast<int>(ms.count()));
        }
        if (count < 0) return errno == EINTR;
        for (int i = 0; i < count; ++i) Ready.push_back(events[i].data.fd);
        return true;
    }

  private:
    int fd_;
};

}  // namespace

bool Start(std::string* /*error*/) {
    return true;
}

int NewUdpSocket(bool WithLocalAddress) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (fd >= 0 && WithLocalAddress &&
        ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void Close(int Fd) {
    if (Fd >= 0) ::close(Fd);
}

bool ParseAddress(const std::string& Text, in_addr& Address) {
    return ::inet_pton(AF_INET, Text.c_str(), &Address) == 1;
}

bool Bind(int Fd, const in_addr& Address, std::uint16_t Port) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr = Address;
    local.sin_port = htons(Port);
    return ::bind(Fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

bool Connect(int Fd, const sockaddr_in& Peer) {
    return ::connect(Fd, reinterpret_cast<const sockaddr*>(&Peer), sizeof Peer) == 0;
}

std::uint16_t LocalPort(int Fd) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(Fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
    return ntohs(local.sin_port);
}

int LastError() {
    return errno;
}

std::string ErrorText(int Error) {
    return std::generic_category().message(Error);
}

bool IsAddressInUse(int Error) {
    return Error == EADDRINUSE;
}

bool IsAccessDenied(int Error) {
    return Error == EACCES;
}

long ReceiveFrom(int Fd, std::span<std::uint8_t> Buffer, sockaddr_in& Client, in_addr& Local,
                 bool& Truncated) {
    iovec io{Buffer.data(), Buffer.size()};
    std::array<char, CMSG_SPACE(sizeof(in_pktinfo))> control{};
    msghdr message{};
    message.msg_name = &Client;
    message.msg_namelen = sizeof Client;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    ssize_t size = 0;
    do {
        size = ::recvmsg(Fd, &message, 0);
    } while (size < 0 && errno == EINTR);
    if (size < 0) return -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info{};
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            Local = info.ipi_spec_dst;
        }
    }
    Truncated = (message.msg_flags & MSG_TRUNC) != 0;
    return size;
}

long Receive(int Fd, std::span<std::uint8_t> Buffer, bool& Truncated) {
    ssize_t size = 0;
    do {
        // MSG_TRUNC: the datagram's real size, even when it did not fit.
        size = ::recv(Fd, Buffer.data(), Buffer.size(), MSG_TRUNC);
    } while (size < 0 && errno == EINTR);
    if (size < 0) return -1;
    Truncated = static_cast<std::size_t>(size) > Buffer.size();
    return Truncated ? static_cast<long>(Buffer.size()) : size;
}

void Send(int Fd, std::span<const std::uint8_t> Datagram) {
    (void)::send(Fd, Datagram.data(), Datagram.size(), MSG_NOSIGNAL);
}

std::unique_ptr<Poller> NewPoller() {
    return std::make_unique<EpollPoller>();
}

bool WaitReadable(int Fd, int TimeoutMs) {
    pollfd one{Fd, POLLIN, 0};
    return ::poll(&one, 1, TimeoutMs) != 0;
}

}  // namespace kx::tftpd::net
