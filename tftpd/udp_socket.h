// Every socket operation of the server, one file per system:
// udp_socket_linux.cpp (BSD sockets and epoll) and udp_socket_win32.cpp
// (Winsock 2 and WSAPoll). A descriptor is an int on both (a SOCKET's value
// on Windows); the server's protocol and policy code above is shared.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "net_headers.h"

namespace kx::tftpd::net {

// Readies the system's sockets; false (and why) when it cannot.
bool Start(std::string* error);

// A UDP socket, non-blocking and not inherited by child processes, or -1.
// WithLocalAddress: report the address each datagram came to (ReceiveFrom).
int NewUdpSocket(bool WithLocalAddress = false);
void Close(int Fd);

// Text "a.b.c.d" as an IPv4 address; false when it is not one.
bool ParseAddress(const std::string& Text, in_addr& Address);
// Binds Fd to Address and Port (0: any free port); false and LastError() on failure.
bool Bind(int Fd, const in_addr& Address, std::uint16_t Port);
// Takes only Peer's datagrams on Fd, and sends to it; false on failure.
bool Connect(int Fd, const sockaddr_in& Peer);
// The port Fd is bound to, or 0.
std::uint16_t LocalPort(int Fd);

// The last socket error, and what it says.
int LastError();
std::string ErrorText(int Error);
bool IsAddressInUse(int Error);
bool IsAccessDenied(int Error);

// One datagram into Buffer: its size, or -1 when none waits (or on an error
// that only loses this datagram). Truncated is set when it did not fit.
// ReceiveFrom also gives the sender and, where the system tells, the local
// address it came to (else Local is left as it was).
long ReceiveFrom(int Fd, std::span<std::uint8_t> Buffer, sockaddr_in& Client, in_addr& Local,
                 bool& Truncated);
long Receive(int Fd, std::span<std::uint8_t> Buffer, bool& Truncated);
// One datagram; a refused one counts as lost.
void Send(int Fd, std::span<const std::uint8_t> Datagram);

// Waits for datagrams on a set of descriptors.
class Poller {
  public:
    virtual ~Poller() = default;
    virtual bool Add(int Fd) = 0;
    virtual void Remove(int Fd) = 0;
    // Fills Ready with the descriptors that have a datagram (or an error to
    // read); a negative Timeout waits without limit. False when the wait
    // failed. Where the system waits in milliseconds only, Timeout is
    // rounded up to them.
    virtual bool Wait(std::chrono::microseconds Timeout, std::vector<int>& Ready) = 0;
};
std::unique_ptr<Poller> NewPoller();

// True when Fd becomes readable within TimeoutMs.
bool WaitReadable(int Fd, int TimeoutMs);

}  // namespace kx::tftpd::net
