// A server posing as the line database, for the checks that a bench never
// hands its password to a server it has not verified: it listens on
// 127.0.0.1 at a free port, declines TLS (and GSSAPI encryption), asks every
// client for its password in cleartext, keeps what it is handed, then
// refuses the login. One client at a time, on a thread of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kx::test {

class FakePgServer {
  public:
    FakePgServer();
    FakePgServer(const FakePgServer&) = delete;
    FakePgServer& operator=(const FakePgServer&) = delete;
    ~FakePgServer();

    std::uint16_t port() const { return port_; }
    // "host=127.0.0.1 port=N dbname=line user=bench".
    std::string Connection() const;

    // The passwords handed over so far, and the clients that got as far as
    // the startup message.
    std::vector<std::string> Passwords() const;
    int Sessions() const { return sessions_.load(); }

  private:
    void Serve();
    void Answer(int client);

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> sessions_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> passwords_;
    std::thread thread_;
};

}  // namespace kx::test
