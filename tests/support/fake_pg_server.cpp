#include "tests/support/fake_pg_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

namespace kx::test {
namespace {

constexpr std::uint32_t kSslRequest = 80877103;
constexpr std::uint32_t kGssEncRequest = 80877104;

bool ReadAll(int fd, char* buffer, std::size_t size) {
    while (size > 0) {
        const ssize_t got = ::recv(fd, buffer, size, 0);
        if (got <= 0) return false;
        buffer += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

void Send(int fd, const std::string& bytes) {
    (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

std::uint32_t Number(const char* bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

std::string Int32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

// A message's body after its length; with type, one that begins with a type byte.
std::optional<std::string> ReadMessage(int fd, bool typed) {
    char head[5];
    const std::size_t head_size = typed ? 5 : 4;
    if (!ReadAll(fd, head, head_size)) return std::nullopt;
    const std::uint32_t length = Number(head + head_size - 4);
    if (length < 4 || length > 10000) return std::nullopt;
    std::string body(length - 4, '\0');
    if (!ReadAll(fd, body.data(), body.size())) return std::nullopt;
    return body;
}

}  // namespace

FakePgServer::FakePgServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(listener_, 8) == 0 &&
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port_ = ntohs(address.sin_port);
    }
    thread_ = std::thread([this] { Serve(); });
}

FakePgServer::~FakePgServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
}

std::string FakePgServer::Connection() const {
    return "host=127.0.0.1 port=" + std::to_string(port_) + " dbname=line user=bench";
}

std::vector<std::string> FakePgServer::Passwords() const {
    const std::lock_guard lock(mutex_);
    return passwords_;
}

void FakePgServer::Serve() {
    while (!stop_) {
        pollfd ready{listener_, POLLIN, 0};
        if (::poll(&ready, 1, 50) <= 0) continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        const timeval limit{2, 0};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        Answer(client);
        ::close(client);
    }
}

void FakePgServer::Answer(int client) {
    std::optional<std::string> startup = ReadMessage(client, false);
    // Encryption asked for first: declined, then the startup message comes.
    while (startup && startup->size() == 4 &&
           (Number(startup->data()) == kSslRequest || Number(startup->data()) == kGssEncRequest)) {
        Send(client, "N");
        startup = ReadMessage(client, false);
    }
    if (!startup) return;
    ++sessions_;
    Send(client, "R" + Int32(8) + Int32(3));  // AuthenticationCleartextPassword
    const std::optional<std::string> password = ReadMessage(client, true);
    if (!password) return;
    {
        const std::lock_guard lock(mutex_);
        passwords_.push_back(password->substr(0, password->find('\0')));
    }
    const std::string fields = std::string("SFATAL") + '\0' + "C28P01" + '\0' +
                               "Mpassword authentication failed" + '\0' + '\0';
    Send(client, "E" + Int32(static_cast<std::uint32_t>(fields.size() + 4)) + fields);
}

}  // namespace kx::test
