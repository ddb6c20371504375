#include "udp_server.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "file_source.h"
#include "netascii.h"
#include "request_policy.h"
#include "safe_open.h"
#include "udp_socket.h"
#include "utf8_path.h"

namespace kx::tftpd {

using tftp::ErrorCode;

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
    const int fd = net::NewUdpSocket();
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr = local;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&client), sizeof client) != 0) {
        net::Close(fd);
        return -1;
    }
    return fd;
}

void SendOne(int fd, std::span<const std::uint8_t> datagram) {
    // A datagram the system refuses counts as lost; the timer resends it.
    net::Send(fd, datagram);
}

}  // namespace

TftpServer::TftpServer(ServerConfig config, TransferLog& log)
    : config_(std::move(config)), log_(log) {}

TftpServer::~TftpServer() {
    for (auto& [fd, active] : transfers_) net::Close(fd);
    net::Close(request_fd_);
}

bool TftpServer::Open(int stop_fd, std::string* error) {
    if (!net::Start(error)) return false;
    folder_fd_.Reset(tftp::OpenServedFolder(config_.folder, error));
    if (!folder_fd_.Valid()) return false;
    std::error_code ignored;
    folder_path_ = Utf8FromPath(std::filesystem::canonical(config_.folder, ignored));
    if (::inet_pton(AF_INET, config_.address.c_str(), &bind_address_) != 1) {
        *error = "not an IPv4 address: " + config_.address;
        return false;
    }
    request_fd_ = net::NewUdpSocket(true);
    if (request_fd_ < 0) {
        *error = "cannot create socket: " + net::ErrorText(net::LastError());
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr = bind_address_;
    address.sin_port = htons(config_.port);
    const auto give_up = Clock::now() + config_.bind_wait;
    while (::bind(request_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int failure = net::LastError();
        if (!net::IsAddressInUse(failure) || Clock::now() >= give_up ||
            net::WaitReadable(stop_fd, 100)) {
            *error = "cannot bind UDP " + config_.address + ":" + std::to_string(config_.port) +
                     ": " + net::ErrorText(failure);
            if (net::IsAccessDenied(failure)) {
                *error += " (ports below 1024 need root or CAP_NET_BIND_SERVICE)";
            }
            return false;
        }
    }
    socklen_t length = sizeof address;
    ::getsockname(request_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    bound_port_ = ntohs(address.sin_port);
    poller_ = net::NewPoller();
    if (!poller_->Add(request_fd_) || !poller_->Add(stop_fd)) {
        *error = "cannot set up the wait for datagrams: " + net::ErrorText(net::LastError());
        return false;
    }
    return true;
}

void TftpServer::Run(int stop_fd) {
    std::vector<int> ready;
    for (;;) {
        int timeout = -1;
        if (!transfers_.empty()) {
            auto next = Clock::time_point::max();
            for (const auto& [fd, active] : transfers_) {
                next = std::min(next, active->transfer.deadline());
            }
            // Round up so that the loop does not spin before a deadline.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
            timeout = static_cast<int>(std::clamp<std::int64_t>(wait.count(), 0, 60000));
        }
        if (!poller_->Wait(timeout, ready)) {
            log_.Write("waiting for datagrams failed: " + net::ErrorText(net::LastError()));
            break;
        }
        bool stopping = false;
        for (const int fd : ready) {
            if (fd == stop_fd) {
                stopping = true;
            } else if (fd == request_fd_) {
                ReadRequests();
            } else if (auto found = transfers_.find(fd); found != transfers_.end()) {
                ServeTransfer(fd, *found->second);
                if (found->second->transfer.finished()) {
                    Finish(fd, found->second->transfer.state() == tftp::ReadTransfer::State::kDone
                                   ? "done"
                                   : "failed: " + found->second->transfer.failure());
                }
            }
        }
        if (stopping) break;
        CheckTimers();
    }
    // Tell the clients still being served, then drop their transfers.
    const auto stopped = tftp::EncodeError(ErrorCode::kNotDefined, "Server shutting down");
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
        in_addr local = bind_address_;
        bool truncated = false;
        const long size = net::ReceiveFrom(request_fd_, buffer, client, local, truncated);
        if (size < 0) return;  // all read
        if (client.sin_port == 0) continue;
        std::span<const std::uint8_t> bytes(buffer.data(), static_cast<std::size_t>(size));
        if (truncated) bytes = {};
        HandleRequest(bytes, client, local);
    }
}

void TftpServer::HandleRequest(std::span<const std::uint8_t> bytes, const sockaddr_in& client,
                               const in_addr& local) {
    const Peer peer{ntohl(client.sin_addr.s_addr), ntohs(client.sin_port)};
    const ServerState state{
        std::any_of(transfers_.begin(), transfers_.end(),
                    [&](const auto& entry) { return entry.second->client == peer; }),
        transfers_.size(), config_.max_transfers};
    const auto decision = DecideRequest(bytes, peer, state);
    if (std::holds_alternative<Ignore>(decision)) return;
    // Answers, refusals included, come from a port of the transfer's own.
    const int fd = OpenTransferSocket(local, client);
    if (fd < 0) return;
    auto refuse = [&](const Refusal& refusal) {
        SendOne(fd, tftp::EncodeError(refusal.code, refusal.message));
        net::Close(fd);
        log_.Write(refusal.log_line);
    };
    if (const auto* refusal = std::get_if<Refusal>(&decision)) {
        refuse(*refusal);
        return;
    }
    const auto& file = std::get<FileToServe>(decision);
    auto opened = tftp::OpenServedFile(folder_fd_.Get(), file.name);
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
    std::unique_ptr<tftp::ByteSource> source = std::make_unique<FileSource>(std::get<int>(opened));
    if (plan.netascii) source = std::make_unique<tftp::NetasciiSource>(std::move(source));
    auto active = std::make_unique<Active>(std::move(source), plan.negotiation);
    active->client = peer;
    active->description = std::move(plan.description);
    active->started = Clock::now();
    if (!poller_->Add(fd)) {
        refuse(Refuse(peer, ErrorCode::kNotDefined, file.what));
        return;
    }
    auto& transfer = active->transfer;
    transfers_.emplace(fd, std::move(active));
    Send(fd, transfer.Start(Clock::now()));
    if (transfer.finished()) Finish(fd, "failed: " + transfer.failure());
}

void TftpServer::ServeTransfer(int fd, Active& active) {
    // One datagram per readiness: the wait is level-triggered, so any
    // further one is reported again, and the common case (one ACK) is spared
    // a recv that would only find nothing.
    std::array<std::uint8_t, 2048> buffer{};
    bool truncated = false;
    const long size = net::Receive(fd, buffer, truncated);
    if (size < 0) return;  // an ICMP error, or nothing after all: the timer decides
    // An oversized datagram is passed on empty, which makes it malformed.
    const auto length = truncated ? 0 : static_cast<std::size_t>(size);
    Send(fd, active.transfer.OnDatagram(std::span(buffer.data(), length), Clock::now()));
}

void TftpServer::CheckTimers() {
    const auto now = Clock::now();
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
    if (found == transfers_.end()) return;
    const auto& active = *found->second;
    log_.Write(OutcomeLine(active.description, active.transfer.bytes_acknowledged(),
                           Clock::now() - active.started, outcome));
    poller_->Remove(fd);
    net::Close(fd);
    transfers_.erase(found);
}

}  // namespace kx::tftpd
