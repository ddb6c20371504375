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
#include <system_error>
#include <vector>

#include "common/system_error.h"
#include "net_headers.h"

namespace kx::tftpd::net {

// Readies the system's sockets; the failure when it cannot.
SystemError Start();

// A UDP socket, non-blocking and not inherited by child processes, or -1.
// with_local_address: report the address each datagram came to (ReceiveFrom).
int NewUdpSocket(bool with_local_address = false);
void Close(int fd);

// text "a.b.c.d" as an IPv4 address; false when it is not one.
bool ParseAddress(const std::string& text, in_addr& address);
// Why the requests of a bench's fixtures cannot be told apart by interface
// on this system, or empty where they can.
std::string DeviceBindingMissing();
// Takes and sends fd's datagrams on the network interface named interface
// only; false and LastError() on failure. Done once on a new socket, before
// it is bound, it needs no privilege (Linux 5.7 on).
bool BindToDevice(int fd, const std::string& interface_name);
// The name of the interface fd is bound to; empty, with LastError(), when
// that interface has been deleted (also when one of the same name has been
// made since: the socket stays bound to the deleted one).
std::string BoundDevice(int fd);
// Binds fd to address and port (0: any free port); false and LastError() on failure.
bool Bind(int fd, const in_addr& address, std::uint16_t port);
// Takes only peer's datagrams on fd, and sends to it; false on failure.
bool Connect(int fd, const sockaddr_in& peer);
// The port fd is bound to, or 0.
std::uint16_t LocalPort(int fd);

// The last socket error: errno on Linux, the Winsock code on Windows.
std::error_code LastError();
bool IsAddressInUse(const std::error_code& failure);
bool IsAccessDenied(const std::error_code& failure);
// A socket's failure that says its network interface is gone or down.
bool IsInterfaceGone(const std::error_code& failure);

// One datagram into buffer: its size, or -1 when none waits (or on an error
// that only loses this datagram). truncated is set when it did not fit.
// ReceiveFrom also gives the sender and, where the system tells, the local
// address it came to (else local is left as it was).
long ReceiveFrom(int fd, std::span<std::uint8_t> buffer, sockaddr_in& client, in_addr& local,
                 bool& truncated);
long Receive(int fd, std::span<std::uint8_t> buffer, bool& truncated);
// One datagram; a refused one counts as lost.
void Send(int fd, std::span<const std::uint8_t> datagram);

// Waits for datagrams on a set of descriptors.
class Poller {
  public:
    virtual ~Poller() = default;
    virtual bool Add(int fd) = 0;
    virtual void Remove(int fd) = 0;
    // Fills ready with the descriptors that have a datagram (or an error to
    // read); a negative timeout waits without limit. False when the wait
    // failed. Where the system waits in milliseconds only, timeout is
    // rounded up to them.
    virtual bool Wait(std::chrono::microseconds timeout, std::vector<int>& ready) = 0;
};
std::unique_ptr<Poller> NewPoller();

// True when fd becomes readable within timeout_ms.
bool WaitReadable(int fd, int timeout_ms);

}  // namespace kx::tftpd::net
