// The server's UDP side: one socket on the served address and port takes the
// requests (for a bench of fixtures, one per fixture's interface:
// request_sockets.h); each accepted transfer gets a socket of its own on an ephemeral
// port, connected to its client, and is served by one of a few transfer
// loops (transfer_loop.h), each a thread of its own, in turn. Which requests
// are served, and how, is decided in request_policy.h; the protocol itself is
// in ReadTransfer.
//
// What one client can take is bounded: a few transfers per address, a
// window of at most limits.max_window_bytes per transfer and
// max_window_bytes_total for all (a transfer past the total is granted a
// smaller window, down to one block, never refused), a few ERROR answers and
// log lines per period for its refusals; on a bench, a client is an
// address on one fixture's network, and the log names the fixture; a
// fixture whose interface is missing or goes is left out and taken again
// once it is back (request_sockets.h). With every place taken, the
// transfer silent the longest gives way to a new request. The folder is looked up by its path for
// every request, so a folder replaced while serving is served from then on.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/system_error.h"
#include "tftp/tftp_options.h"
#include "tftp/tftp_transfer.h"
#include "tftpd/answer_limit.h"
#include "tftpd/refusal_limit.h"
#include "tftpd/request_policy.h"
#include "tftpd/request_sockets.h"
#include "tftpd/transfer_log.h"
#include "tftpd/transfer_loop.h"
#include "tftpd/udp_socket.h"

namespace kx::tftpd {

struct ServerConfig {
    std::string address = "0.0.0.0";
    std::uint16_t port = 69;
    std::filesystem::path folder = ".";
    tftp::TransferSettings defaults;
    tftp::ServerLimits limits;
    // How long to keep trying when the port is still held (by a server that
    // is being replaced and has not ended yet).
    std::chrono::milliseconds bind_wait{5000};
    std::size_t max_transfers = 256;
    std::size_t max_transfers_per_address = kMaxTransfersPerAddress;
    std::uint64_t max_window_bytes_total = std::uint64_t{32} << 20;
    // With every place taken, a transfer whose client has not been heard from
    // for this long (a client gone, or a request forged with another's
    // address) gives way to a new request: the longest silent first.
    std::chrono::milliseconds give_way_after{1000};
    // Transfer loops, each a thread (eight transfers each at the most
    // transfers): on a busy machine the scheduler shares the processors out
    // by thread, and one thread for many clients spends most of a transfer
    // waiting for its turn.
    std::size_t transfer_threads = 32;
    // The bench's fixtures, each served on its own interface, its
    // transfers too. None: every interface, as one network.
    std::vector<FixtureNetwork> fixtures;
    // How often a fixture's interface that could not be taken, or has gone,
    // is tried again.
    std::chrono::milliseconds recheck_every{1000};
};

class TftpServer {
  public:
    TftpServer(ServerConfig config, TransferLog& log);
    TftpServer(const TftpServer&) = delete;
    TftpServer& operator=(const TftpServer&) = delete;
    ~TftpServer();

    // Checks the folder and binds the request socket. Gives up early when
    // stop_fd becomes readable. False and, in *error, the line the log
    // shows: a system's failure as its text, or an address that is none.
    bool Open(int stop_fd, std::string* error);
    // Serves until stop_fd becomes readable; then tells the clients still
    // being served that the server stops.
    void Run(int stop_fd);
    // The folder's real path, once open.
    const std::string& folder() const { return folder_path_; }
    // The port requests are taken on, once open (the chosen one for port 0).
    std::uint16_t port() const { return bound_port_; }

  private:
    using Clock = tftp::ReadTransfer::Clock;

    // Where a request came from: the client, the local address it came to
    // and the fixture whose interface took it (0 without fixtures).
    struct Origin {
        sockaddr_in client{};
        in_addr local{};
        std::size_t fixture = 0;
        Peer peer;
    };

    void ReadRequests(int fd, std::size_t fixture);
    void HandleRequest(std::span<const std::uint8_t> bytes, const Origin& origin);
    void StartTransfer(const FileToServe& file, const Origin& origin);
    int OpenTransferSocket(const Origin& origin) const;
    bool MakeRoom();
    void Release(const Transfer& transfer);
    void Refuse(int fd, const Origin& origin, const Refusal& refusal);
    void LogRefusal(const Origin& origin, const std::string& line);
    // "fixture NAME: " before a line about that fixture's client; "" without fixtures.
    std::string FixturePrefix(std::size_t fixture) const;
    ServerState StateFor(const Origin& origin) const;
    void Ended(const Transfer& transfer, const std::string& outcome);

    ServerConfig config_;
    TransferLog& log_;
    std::unique_ptr<net::Poller> poller_;
    RequestSockets request_sockets_;
    std::string folder_path_;
    in_addr bind_address_{};
    std::uint16_t bound_port_ = 0;
    std::vector<std::unique_ptr<TransferLoop>> loops_;
    std::size_t next_loop_ = 0;
    RefusalLimit refusal_limit_;
    AnswerLimit answer_limit_;
    // What the transfers running hold, as the loops end them.
    mutable std::mutex mutex_;
    // Transfers per client: its fixture, address and port (ClientKey).
    std::unordered_map<std::uint64_t, std::size_t> peers_;
    std::unordered_map<std::uint64_t, std::size_t> addresses_;  // ... per fixture and address
    std::size_t running_ = 0;
    std::uint64_t window_bytes_ = 0;  // granted to them
    // Each transfer by its number, until its loop ends it; one that gave way
    // no longer counts in the figures above.
    struct Running {
        const Transfer* transfer = nullptr;
        std::size_t loop = 0;
        bool gave_way = false;
    };
    std::unordered_map<std::uint64_t, Running> transfers_;
    std::uint64_t next_id_ = 1;
};

}  // namespace kx::tftpd
