// One thread that serves a share of the server's transfers: its own wait on
// their sockets, with a deadline per transfer, so that a slow or vanished
// client only ever waits on its own timer. The server hands each accepted
// transfer, with its socket, to one of a few such loops, so that many clients
// are served on every processor, and the loop says when one ends.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/system_error.h"
#include "tftp/tftp_transfer.h"
#include "tftpd/request_policy.h"
#include "tftpd/udp_socket.h"

namespace kx::tftpd {

// A transfer being served, and what the log and the server's limits need of it.
struct Transfer {
    Transfer(std::unique_ptr<tftp::ByteSource> source, const tftp::Negotiation& negotiation)
        : transfer(std::move(source), negotiation.settings, negotiation.acknowledged) {}
    tftp::ReadTransfer transfer;
    Peer client;
    std::size_t fixture = 0;  // the fixture whose network it is on (0 without)
    std::string description;  // client, file and mode for the log
    tftp::ReadTransfer::Clock::time_point started;
    std::uint64_t window_bytes = 0;  // block size times the window granted
    std::uint64_t id = 0;            // the server's number for it
    // When its client was last heard from (or the transfer started), in
    // ticks of the clock: written by its loop, read by the server.
    std::atomic<tftp::ReadTransfer::Clock::rep> last_heard{0};
};

class TransferLoop {
  public:
    // Called on the loop's thread when a transfer has ended, with how.
    using Ended = std::function<void(const Transfer&, const std::string& outcome)>;

    explicit TransferLoop(Ended ended);
    TransferLoop(const TransferLoop&) = delete;
    TransferLoop& operator=(const TransferLoop&) = delete;
    ~TransferLoop();

    // Starts the thread; the failure when it cannot.
    SystemError Start();
    // Takes over fd (the transfer's socket, connected to its client) and the
    // transfer, and starts it.
    void Add(int fd, std::unique_ptr<Transfer> transfer);
    // Ends the transfer numbered id, if it still runs: its client is told
    // that it gave way to another.
    void GiveWay(std::uint64_t id);
    // Tells the clients still being served that the server stops, ends their
    // transfers, and ends the thread.
    void Stop();

  private:
    using Clock = tftp::ReadTransfer::Clock;

    void Run();
    void TakeNew();
    void Serve(int fd, Transfer& transfer);
    void CheckTimers();
    void Finish(int fd, const std::string& outcome);
    void Wake();

    Ended ended_;
    std::unique_ptr<net::Poller> poller_;
    int wake_fd_ = -1;  // a socket connected to itself: a datagram wakes the wait
    std::thread thread_;
    std::mutex mutex_;  // guards new_, give_way_ and stopping_
    std::vector<std::pair<int, std::unique_ptr<Transfer>>> new_;
    std::vector<std::uint64_t> give_way_;
    bool stopping_ = false;
    std::unordered_map<int, std::unique_ptr<Transfer>> transfers_;  // the thread's own
};

}  // namespace kx::tftpd
