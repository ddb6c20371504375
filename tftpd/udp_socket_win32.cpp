#include <mswsock.h>
#include <windows.h>

#include <algorithm>
#include <system_error>

#include "udp_socket.h"

namespace kx::tftpd::net {

namespace {

SOCKET AsSocket(int Fd) {
    return static_cast<SOCKET>(Fd);
}

class WsaPoller final : public Poller {
  public:
    bool Add(int Fd) override {
        fds_.push_back(WSAPOLLFD{AsSocket(Fd), POLLRDNORM, 0});
        return true;
    }
    void Remove(int Fd) override {
        std::erase_if(fds_, [Fd](const WSAPOLLFD& one) { return one.fd == AsSocket(Fd); });
    }
    bool Wait(std::chrono::microseconds Timeout, std::vector<int>& Ready) override {
        Ready.clear();
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(Timeout);
        const int count = ::WSAPoll(fds_.data(), static_cast<ULONG>(fds_.size()),
                                    Timeout.count() < 0 ? -1 : static_cast<int>(ms.count()));
        if (count == SOCKET_ERROR) return false;
        for (const WSAPOLLFD& one : fds_) {
            if (one.revents != 0) Ready.push_back(static_cast<int>(one.fd));
        }
        return true;
    }

  private:
    std::vector<WSAPOLLFD> fds_;
};

}  // namespace

bool Start(std::string* error) {
    WSADATA data{};
    const int result = ::WSAStartup(MAKEWORD(2, 2), &data);
    if (result != 0 && error != nullptr) *error = "cannot start Winsock: " + ErrorText(result);
    return result == 0;
}

int NewUdpSocket(bool /*WithLocalAddress*/) {
    // Not inheritable; the local address of a request is not looked up: a
    // transfer socket bound to the same address as the request socket gets
    // its source address from the route to the client.
    const SOCKET socket =
        ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) return -1;
    u_long nonBlocking = 1;
    // A datagram to a closed port must not fail the next receive on this socket.
    BOOL report = FALSE;
    DWORD ignored = 0;
    ::WSAIoctl(socket, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &ignored, nullptr,
               nullptr);
    if (::ioctlsocket(socket, FIONBIO, &nonBlocking) != 0) {
        ::closesocket(socket);
        return -1;
    }
    return static_cast<int>(socket);
}

void Close(int Fd) {
    if (Fd >= 0) ::closesocket(AsSocket(Fd));
}

bool ParseAddress(const std::string& Text, in_addr& Address) {
    return ::inet_pton(AF_INET, Text.c_str(), &Address) == 1;
}

bool Bind(int Fd, const in_addr& Address, std::uint16_t Port) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr = Address;
    local.sin_port = htons(Port);
    return ::bind(AsSocket(Fd), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

bool Connect(int Fd, const sockaddr_in& Peer) {
    return ::connect(AsSocket(Fd), reinterpret_cast<const sockaddr*>(&Peer), sizeof Peer) == 0;
}

std::uint16_t LocalPort(int Fd) {
    sockaddr_in local{};
    int length = sizeof local;
    if (::getsockname(AsSocket(Fd), reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
    return ntohs(local.sin_port);
}

int LastError() {
    return ::WSAGetLastError();
}

std::string ErrorText(int Error) {
    return std::system_category().message(Error);
}

bool IsAddressInUse(int Error) {
    return Error == WSAEADDRINUSE;
}

bool IsAccessDenied(int Error) {
    return Error == WSAEACCES;
}

long ReceiveFrom(int Fd, std::span<std::uint8_t> Buffer, sockaddr_in& Client, in_addr& /*Local*/,
                 bool& Truncated) {
    int length = sizeof Client;
    const int size = ::recvfrom(AsSocket(Fd), reinterpret_cast<char*>(Buffer.data()),
                                static_cast<int>(Buffer.size()), 0,
                                reinterpret_cast<sockaddr*>(&Client), &length);
    Truncated = size == SOCKET_ERROR && ::WSAGetLastError() == WSAEMSGSIZE;
    if (Truncated) return static_cast<long>(Buffer.size());
    return size == SOCKET_ERROR ? -1 : size;
}

long Receive(int Fd, std::span<std::uint8_t> Buffer, bool& Truncated) {
    const int size = ::recv(AsSocket(Fd), reinterpret_cast<char*>(Buffer.data()),
                            static_cast<int>(Buffer.size()), 0);
    Truncated = size == SOCKET_ERROR && ::WSAGetLastError() == WSAEMSGSIZE;
    if (Truncated) return static_cast<long>(Buffer.size());
    return size == SOCKET_ERROR ? -1 : size;
}

void Send(int Fd, std::span<const std::uint8_t> Datagram) {
    (void)::send(AsSocket(Fd), reinterpret_cast<const char*>(Datagram.data()),
                 static_cast<int>(Datagram.size()), 0);
}

std::unique_ptr<Poller> NewPoller() {
    return std::make_unique<WsaPoller>();
}

bool WaitReadable(int Fd, int TimeoutMs) {
    WSAPOLLFD one{AsSocket(Fd), POLLRDNORM, 0};
    return ::WSAPoll(&one, 1, TimeoutMs) != 0;
}

}  // namespace kx::tftpd::net
