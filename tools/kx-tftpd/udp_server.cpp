/*
 * Serves TFTP read requests from one epoll loop: requests arrive on a shared UDP socket, every
 * answered request gets its own socket connected to the client, and served ones are kept in
 * transfers_ keyed by that descriptor. Open must succeed before Run, which waits on the request
 * socket, the stop descriptor and every transfer socket, and also wakes for the earliest transfer
 * deadline. DecideRequest and PlanTransfer choose whether to ignore, refuse or serve; each
 * ReadTransfer returns datagrams that Send writes out, and Finish logs the outcome and closes the
 * socket. On stop, every remaining client is sent an error before its transfer is dropped.
 */
#include "udp_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "fd_io.h"
#include "file_source.h"
#include "netascii.h"
#include "request_policy.h"
#include "safe_open.h"

namespace kx::tftpd {

using tftp::ErrorCode;

// One transfer in flight: the protocol engine built from the source and negotiated settings, the
// client it serves, its log text and its start time.
struct TftpServer::Active {
    Active(std::unique_ptr<tftp::ByteSource> source, const tftp::Negotiation& negotiation)
        : transfer(std::move(source), negotiation.settings, negotiation.acknowledged) {}
    tftp::ReadTransfer transfer;
    Peer client;
    std::string description;  // client, file and mode for the log
    Clock::time_point started;
};

namespace {

// A socket for one transfer: an ephemeral port on the address the request
// came to, connected to the client so that only its datagrams arrive.
int OpenTransferSocket(const in_addr& local, const sockaddr_in& client) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Port 0 lets the kernel pick an ephemeral port, and binding to the local address the request
    // arrived on makes every answer come from the address the client wrote to.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr = local;
    // After connect the kernel drops datagrams from any other address or port, and send needs no
    // destination.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&client), sizeof client) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void SendOne(int fd, std::span<const std::uint8_t> datagram) {
    // A datagram the kernel refuses counts as lost; the timer resends it.
    (void)::send(fd, datagram.data(), datagram.size(), MSG_NOSIGNAL);
}

}  // namespace

TftpServer::TftpServer(ServerConfig config, TransferLog& log)
    : config_(std::move(config)), log_(log) {}

TftpServer::~TftpServer() {
    for (auto& [fd, active] : transfers_) ::close(fd);
}

bool TftpServer::Open(int stop_fd, std::string* error) {
    // Every requested name is opened relative to this descriptor, so it must stay open for the
    // server's whole life.
    folder_fd_.Reset(::open(config_.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder_fd_.Valid()) {
        *error = "cannot open folder " + config_.folder.string() + ": " +
                 std::generic_category().message(errno);
        return false;
    }
    std::error_code ignored;
    folder_path_ = std::filesystem::canonical(config_.folder, ignored).string();
    if (::inet_pton(AF_INET, config_.address.c_str(), &bind_address_) != 1) {
        *error = "not an IPv4 address: " + config_.address;
        return false;
    }
    request_fd_.Reset(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    // IP_PKTINFO makes recvmsg report which local address each request was sent to, so a server
    // bound to the wildcard address can answer from the right one.
    const int on = 1;
    if (!request_fd_.Valid() ||
        ::setsockopt(request_fd_.Get(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0) {
        *error = "cannot create socket: " + std::generic_category().message(errno);
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr = bind_address_;
    address.sin_port = htons(config_.port);
    // An address still in use is retried until bind_wait runs out, waiting up to 100 ms on stop_fd
    // between attempts; any other failure, the deadline, or a poll result other than a timeout
    // ends Open with the last bind error.
    const auto give_up = Clock::now() + config_.bind_wait;
    while (::bind(request_fd_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
           0) {
        const int failure = errno;
        pollfd stop{stop_fd, POLLIN, 0};
        if (failure != EADDRINUSE || Clock::now() >= give_up || PollRetry(&stop, 1, 100) != 0) {
            *error = "cannot bind UDP " + config_.address + ":" + std::to_string(config_.port) +
                     ": " + std::generic_category().message(failure);
            if (failure == EACCES) {
                *error += " (ports below 1024 need root or CAP_NET_BIND_SERVICE)";
            }
            return false;
        }
    }
    // Reads back the port actually bound, which differs from config_.port when that is 0.
    socklen_t length = sizeof address;
    ::getsockname(request_fd_.Get(), reinterpret_cast<sockaddr*>(&address), &length);
    bound_port_ = ntohs(address.sin_port);
    // The epoll set starts with the request socket and stop_fd; HandleRequest adds each transfer
    // socket and Finish removes it.
    epoll_fd_.Reset(::epoll_create1(EPOLL_CLOEXEC));
    epoll_event request{};
    request.events = EPOLLIN;
    request.data.fd = request_fd_.Get();
    epoll_event stop{};
    stop.events = EPOLLIN;
    stop.data.fd = stop_fd;
    if (!epoll_fd_.Valid() ||
        ::epoll_ctl(epoll_fd_.Get(), EPOLL_CTL_ADD, request_fd_.Get(), &request) != 0 ||
        ::epoll_ctl(epoll_fd_.Get(), EPOLL_CTL_ADD, stop_fd, &stop) != 0) {
        *error = "cannot set up epoll: " + std::generic_category().message(errno);
        return false;
    }
    return true;
}

void TftpServer::Run(int stop_fd) {
    std::array<epoll_event, 64> events{};
    for (;;) {
        int timeout = -1;
        if (!transfers_.empty()) {
            auto next = Clock::time_point::max();
            for (const auto& [fd, active] : transfers_) {
                next = std::min(next, active->transfer.deadline());
            }
            // Round up so that the loop does not spin before a deadline.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
            // Example: a deadline 1.2 ms away waits 2 ms, one already passed waits 0, and one
            // minutes away is capped at 60000 ms.
            timeout = static_cast<int>(std::clamp<std::int64_t>(wait.count(), 0, 60000));
        }
        // At most 64 events per call; the set is level-triggered, so any descriptor left over is
        // reported again on the next call.
        const int count = ::epoll_wait(epoll_fd_.Get(), events.data(), events.size(), timeout);
        // EINTR leaves count negative, so no event is handled below and only the timers are
        // checked.
        if (count < 0 && errno != EINTR) {
            log_.Write("epoll_wait failed: " + std::generic_category().message(errno));
            break;
        }
        bool stopping = false;
        for (int i = 0; i < count; ++i) {
            const int fd = events[i].data.fd;
            if (fd == stop_fd) {
                stopping = true;
            } else if (fd == request_fd_.Get()) {
                ReadRequests();
            } else if (auto found = transfers_.find(fd); found != transfers_.end()) {
                ServeTransfer(fd, *found->second);
                // Finish erases the entry, so a later event for the same descriptor in this batch
                // no longer finds it.
                if (found->second->transfer.finished()) {
                    Finish(fd, found->second->transfer.state() == tftp::ReadTransfer::State::kDone
                                   ? "done"
                                   : "failed: " + found->second->transfer.failure());
                }
            }
        }
        // Stopping waits until the whole batch is handled, so requests and acknowledgements in it
        // are still processed.
        if (stopping) break;
        CheckTimers();
    }
    // Tell the clients still being served, then drop their transfers.
    const auto stopped = tftp::EncodeError(ErrorCode::kNotDefined, "Server shutting down");
    // The descriptors are copied out first because Finish erases entries from transfers_.
    std::vector<int> open;
    for (const auto& [fd, active] : transfers_) open.push_back(fd);
    for (int fd : open) {
        SendOne(fd, stopped);
        Finish(fd, "aborted: server stopped");
    }
}

void TftpServer::ReadRequests() {
    std::vector<std::uint8_t> buffer(65536);
    for (;;) {
        sockaddr_in client{};
        iovec io{buffer.data(), buffer.size()};
        std::array<char, CMSG_SPACE(sizeof(in_pktinfo))> control{};
        msghdr message{};
        message.msg_name = &client;
        message.msg_namelen = sizeof client;
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        // The socket is non-blocking, so the loop drains every queued request and stops at EAGAIN
        // or any other error.
        const ssize_t size = ::recvmsg(request_fd_.Get(), &message, 0);
        if (size < 0) {
            if (errno == EINTR) continue;
            return;  // EAGAIN: all read
        }
        in_addr local = bind_address_;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info{};
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                // ipi_spec_dst is the local address the datagram was routed to, used as the source
                // of the answer.
                local = info.ipi_spec_dst;
            }
        }
        // A datagram from port 0 cannot be answered, so it is dropped.
        if (client.sin_port == 0) continue;
        std::span<const std::uint8_t> bytes(buffer.data(), static_cast<std::size_t>(size));
        if ((message.msg_flags & MSG_TRUNC) != 0) bytes = {};
        HandleRequest(bytes, client, local);
    }
}

void TftpServer::HandleRequest(std::span<const std::uint8_t> bytes, const sockaddr_in& client,
                               const in_addr& local) {
    const Peer peer{ntohl(client.sin_addr.s_addr), ntohs(client.sin_port)};
    // Tells the policy whether this client address and port already has a transfer, how many are
    // running and the configured limit.
    const ServerState state{
        std::any_of(transfers_.begin(), transfers_.end(),
                    [&](const auto& entry) { return entry.second->client == peer; }),
        transfers_.size(), config_.max_transfers};
    const auto decision = DecideRequest(bytes, peer, state);
    if (std::holds_alternative<Ignore>(decision)) return;
    // Answers, refusals included, come from a port of the transfer's own.
    const int fd = OpenTransferSocket(local, client);
    if (fd < 0) return;
    // A refusal sends one error datagram from the new socket, closes it and logs; nothing is added
    // to transfers_.
    auto refuse = [&](const Refusal& refusal) {
        SendOne(fd, tftp::EncodeError(refusal.code, refusal.message));
        ::close(fd);
        log_.Write(refusal.log_line);
    };
    if (const auto* refusal = std::get_if<Refusal>(&decision)) {
        refuse(*refusal);
        return;
    }
    const auto& file = std::get<FileToServe>(decision);
    auto opened = tftp::OpenServedFile(folder_fd_.Get(), file.name);
    // found ends as either the error code from opening or the size of the opened file, and is
    // handed to PlanTransfer.
    OpenedFile found = tftp::ErrorCode::kNotDefined;
    if (const auto* code = std::get_if<ErrorCode>(&opened)) {
        found = *code;
    } else {
        struct stat info {};
        ::fstat(std::get<int>(opened), &info);
        found = static_cast<std::uint64_t>(info.st_size);
    }
    auto planned = PlanTransfer(file, peer, found, config_.defaults, config_.limits);
    if (const auto* refusal = std::get_if<Refusal>(&planned)) {
        refuse(*refusal);
        return;
    }
    auto& plan = std::get<TransferPlan>(planned);
    // FileSource takes over the descriptor and closes it in its destructor.
    std::unique_ptr<tftp::ByteSource> source = std::make_unique<FileSource>(std::get<int>(opened));
    if (plan.netascii) source = std::make_unique<tftp::NetasciiSource>(std::move(source));
    auto active = std::make_unique<Active>(std::move(source), plan.negotiation);
    active->client = peer;
    active->description = std::move(plan.description);
    active->started = Clock::now();
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    // If the socket cannot join the epoll set, the client gets a refusal instead of a transfer
    // that would never be serviced.
    if (::epoll_ctl(epoll_fd_.Get(), EPOLL_CTL_ADD, fd, &event) != 0) {
        refuse(Refuse(peer, ErrorCode::kNotDefined, file.what));
        return;
    }
    auto& transfer = active->transfer;
    // The reference is taken before the move; the Active lives in a unique_ptr, so its address
    // survives being put in the map.
    transfers_.emplace(fd, std::move(active));
    Send(fd, transfer.Start(Clock::now()));
    // Start can end the transfer at once, so it is finished here rather than waiting for an event
    // that will not come.
    if (transfer.finished()) Finish(fd, "failed: " + transfer.failure());
}

void TftpServer::ServeTransfer(int fd, Active& active) {
    // One datagram per readiness: the epoll is level-triggered, so any
    // further one is reported again, and the common case (one ACK) is spared
    // a recv that would only return EAGAIN.
    std::array<std::uint8_t, 2048> buffer{};
    ssize_t size = 0;
    do {
        size = ::recv(fd, buffer.data(), buffer.size(), MSG_TRUNC);
    } while (size < 0 && errno == EINTR);
    if (size < 0) return;  // an ICMP error, or nothing after all: the timer decides
    // An oversized datagram is passed on empty, which makes it malformed.
    const auto length = static_cast<std::size_t>(size) <= buffer.size() ? size : 0;
    Send(fd, active.transfer.OnDatagram(std::span(buffer.data(), length), Clock::now()));
}

void TftpServer::CheckTimers() {
    const auto now = Clock::now();
    // Ended transfers are collected and finished after the loop because Finish erases from
    // transfers_.
    std::vector<std::pair<int, std::string>> ended;
    for (auto& [fd, active] : transfers_) {
        if (now < active->transfer.deadline()) continue;
        Send(fd, active->transfer.OnTimer(now));
        if (active->transfer.finished()) ended.emplace_back(fd, active->transfer.failure());
    }
    for (const auto& [fd, why] : ended) Finish(fd, "failed: " + why);
}

void TftpServer::Send(int fd, const tftp::ReadTransfer::Datagrams& datagrams) {
    for (const auto& datagram : datagrams) SendOne(fd, datagram);
}

void TftpServer::Finish(int fd, const std::string& outcome) {
    auto found = transfers_.find(fd);
    // An unknown descriptor is ignored, so a second Finish for the same one does nothing.
    if (found == transfers_.end()) return;
    const auto& active = *found->second;
    // The line carries the description, the bytes the client acknowledged and the time since the
    // transfer started.
    log_.Write(OutcomeLine(active.description, active.transfer.bytes_acknowledged(),
                           Clock::now() - active.started, outcome));
    ::epoll_ctl(epoll_fd_.Get(), EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    transfers_.erase(found);
}

}  // namespace kx::tftpd
