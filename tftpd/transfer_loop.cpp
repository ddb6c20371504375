/*
 * Runs one thread that waits on a poller holding a self-connected wake socket and each transfer's
 * socket. Other threads call Add, GiveWay and Stop, which queue work under mutex_ and send one
 * byte to the wake socket. The loop drains that byte and takes the queued work in TakeNew. Serve
 * feeds received datagrams to each ReadTransfer, CheckTimers fires the transfers' deadlines, and
 * Finish reports through ended_, then unregisters and closes the socket. Start must succeed before
 * the other calls have any effect, and Stop joins the thread.
 */
#include "tftpd/transfer_loop.h"

#include <algorithm>
#include <array>

namespace kx::tftpd {

using tftp::ErrorCode;

namespace {

void Send(int fd, const tftp::ReadTransfer::Datagrams& datagrams) {
    // A datagram the system refuses counts as lost; the timer resends it.
    for (const auto& datagram : datagrams) net::Send(fd, datagram);
}

// A UDP socket on loopback connected to itself, or -1.
int NewWakeSocket() {
    const int fd = net::NewUdpSocket();
    in_addr loopback{};
    // Port 0 lets the system choose. The socket is then connected to its own address, so it
    // accepts only its own datagrams.
    if (fd < 0 || !net::ParseAddress("127.0.0.1", loopback) || !net::Bind(fd, loopback, 0)) {
        net::Close(fd);
        return -1;
    }
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr = loopback;
    self.sin_port = htons(net::LocalPort(fd));
    if (!net::Connect(fd, self)) {
        net::Close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

TransferLoop::TransferLoop(Ended ended) : ended_(std::move(ended)) {}

TransferLoop::~TransferLoop() {
    // Stop runs first because it needs wake_fd_ to wake the thread.
    Stop();
    net::Close(wake_fd_);
}

SystemError TransferLoop::Start() {
    poller_ = net::NewPoller();
    wake_fd_ = NewWakeSocket();
    if (wake_fd_ < 0 || !poller_->Add(wake_fd_)) {
        return {net::LastError(), "cannot set up the wait for datagrams"};
    }
    // The thread starts only after the poller and wake socket are ready. If Start fails, Stop
    // later finds no joinable thread and returns.
    thread_ = std::thread([this] { Run(); });
    return {};
}

void TransferLoop::Add(int fd, std::unique_ptr<Transfer> transfer) {
    {
        const std::lock_guard lock(mutex_);
        new_.emplace_back(fd, std::move(transfer));
    }
    // The wake is sent after the lock is released. The loop collects the queued entry in TakeNew.
    Wake();
}

void TransferLoop::GiveWay(std::uint64_t id) {
    {
        const std::lock_guard lock(mutex_);
        give_way_.push_back(id);
    }
    Wake();
}

void TransferLoop::Stop() {
    // When there is no thread, or it has already been joined, nothing is done, so a second Stop
    // returns at once.
    if (!thread_.joinable()) return;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    Wake();
    thread_.join();
}

void TransferLoop::Wake() {
    const std::array<std::uint8_t, 1> one{1};
    net::Send(wake_fd_, one);
}

void TransferLoop::Run() {
    std::vector<int> ready;
    for (;;) {
        // With no transfers the timeout stays -1. Otherwise it is set from the earliest deadline.
        std::chrono::microseconds timeout{-1};
        if (!transfers_.empty()) {
            auto next = Clock::time_point::max();
            for (const auto& [fd, transfer] : transfers_) {
                next = std::min(next, transfer->transfer.deadline());
            }
            // Round up so that the loop does not spin before a deadline.
            const auto wait = std::chrono::ceil<std::chrono::microseconds>(next - Clock::now());
            // A passed deadline gives 0, and anything longer than 60 s is capped. A deadline 200
            // ns away rounds up to 1 µs instead of 0.
            timeout = std::clamp(wait, std::chrono::microseconds(0),
                                 std::chrono::microseconds(std::chrono::seconds(60)));
        }
        // If the wait fails, the loop leaves as if stopped and still runs the shutdown steps
        // below.
        if (!poller_->Wait(timeout, ready)) break;
        for (const int fd : ready) {
            if (fd == wake_fd_) {
                TakeNew();
            } else if (auto found = transfers_.find(fd); found != transfers_.end()) {
                Serve(fd, *found->second);
            }
        }
        {
            const std::lock_guard lock(mutex_);
            // The stop request is seen only after this round's datagrams have been served.
            if (stopping_) break;
        }
        CheckTimers();
    }
    // Tell the clients still being served, then drop their transfers.
    TakeNew();
    const auto stopped = tftp::EncodeError(ErrorCode::kNotDefined, "Server shutting down");
    std::vector<int> open;
    // The sockets are copied first because Finish erases entries from transfers_.
    for (const auto& [fd, transfer] : transfers_) open.push_back(fd);
    for (const int fd : open) {
        net::Send(fd, stopped);
        Finish(fd, "aborted: server stopped");
    }
}

void TransferLoop::TakeNew() {
    std::array<std::uint8_t, 16> drain{};
    bool truncated = false;
    // All queued wake bytes are read, so several Wake calls fold into one pass.
    while (net::Receive(wake_fd_, drain, truncated) >= 0) {
    }
    std::vector<std::pair<int, std::unique_ptr<Transfer>>> taken;
    std::vector<std::uint64_t> give_way;
    {
        const std::lock_guard lock(mutex_);
        // Swapping under the lock keeps Add and GiveWay from waiting while datagrams are sent.
        taken.swap(new_);
        give_way.swap(give_way_);
    }
    for (auto& [fd, transfer] : taken) {
        auto& started = *transfer;
        // The transfer is stored before the poller Add so that Finish can find it and report it on
        // failure.
        transfers_.emplace(fd, std::move(transfer));
        if (!poller_->Add(fd)) {
            net::Send(fd, tftp::EncodeError(ErrorCode::kNotDefined));
            Finish(fd, "failed: cannot wait for its datagrams");
            continue;
        }
        Send(fd, started.transfer.Start(Clock::now()));
        // A transfer can end on its very first step, so it is checked at once.
        if (started.transfer.finished()) Finish(fd, "failed: " + started.transfer.failure());
    }
    for (const auto id : give_way) {
        const auto found = std::find_if(transfers_.begin(), transfers_.end(),
                                        [id](const auto& entry) { return entry.second->id == id; });
        if (found == transfers_.end()) continue;  // it ended meanwhile
        const int fd = found->first;
        net::Send(fd, tftp::EncodeError(ErrorCode::kNotDefined, "Idle transfer ended"));
        Finish(fd, "aborted: idle, gave way to a new request");
    }
}

void TransferLoop::Serve(int fd, Transfer& transfer) {
    // One datagram per readiness: the wait is level-triggered, so any
    // further one is reported again, and the common case (one ACK) is spared
    // a recv that would only find nothing.
    std::array<std::uint8_t, 2048> buffer{};
    bool truncated = false;
    const long size = net::Receive(fd, buffer, truncated);
    if (size < 0) return;  // an ICMP error, or nothing after all: the timer decides
    // This is stored atomically because the server reads it from its own thread to find idle
    // transfers.
    transfer.last_heard = Clock::now().time_since_epoch().count();
    // An oversized datagram is passed on empty, which makes it malformed.
    const auto length = truncated ? 0 : static_cast<std::size_t>(size);
    Send(fd, transfer.transfer.OnDatagram(std::span(buffer.data(), length), Clock::now()));
    if (transfer.transfer.finished()) {
        // Only kDone counts as a success; any other finished state is logged as a failure.
        Finish(fd, transfer.transfer.state() == tftp::ReadTransfer::State::kDone
                       ? "done"
                       : "failed: " + transfer.transfer.failure());
    }
}

void TransferLoop::CheckTimers() {
    const auto now = Clock::now();
    std::vector<std::pair<int, std::string>> ended;
    for (auto& [fd, transfer] : transfers_) {
        if (now < transfer->transfer.deadline()) continue;
        Send(fd, transfer->transfer.OnTimer(now));
        // Ended transfers are collected and finished after the scan, since Finish erases entries
        // from the map being walked.
        if (transfer->transfer.finished()) ended.emplace_back(fd, transfer->transfer.failure());
    }
    for (const auto& [fd, why] : ended) Finish(fd, "failed: " + why);
}

void TransferLoop::Finish(int fd, const std::string& outcome) {
    auto found = transfers_.find(fd);
    if (found == transfers_.end()) return;
    // The callback runs first, while the Transfer is still alive. Erasing it afterwards destroys
    // the transfer and its source.
    ended_(*found->second, outcome);
    poller_->Remove(fd);
    net::Close(fd);
    transfers_.erase(found);
}

}  // namespace kx::tftpd
