#include "udp_server.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include "file_source.h"
#include "netascii.h"
#include "safe_open.h"
#include "udp_socket.h"

namespace kx::tftpd {

using tftp::ErrorCode;

struct TftpServer::Active {
    Active(std::unique_ptr<tftp::ByteSource> source, const tftp::Negotiation& negotiation)
        : transfer(std::move(source), negotiation.settings, negotiation.acknowledged) {}
    tftp::ReadTransfer transfer;
    std::string description;  // client, file and mode for the log
    Clock::time_point started;
};

namespace {

std::string Endpoint(const sockaddr_in& address) {
    std::array<char, INET_ADDRSTRLEN> text{};
    ::inet_ntop(AF_INET, &address.sin_addr, text.data(), text.size());
    return std::string(text.data()) + ":" + std::to_string(ntohs(address.sin_port));
}

std::string Lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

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
    folder_path_ = std::filesystem::canonical(config_.folder, ignored).string();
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
    auto packet = tftp::DecodePacket(bytes);
    // Errors sent to the request port need no answer (and must not get one,
    // or two servers could answer each other forever).
    if (packet && std::holds_alternative<tftp::Error>(*packet)) return;
    auto* request = packet ? std::get_if<tftp::Request>(&*packet) : nullptr;
    // A client that repeats its request while its transfer runs gets no second transfer.
    for (const auto& [fd, active] : transfers_) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
            peer.sin_addr.s_addr == client.sin_addr.s_addr && peer.sin_port == client.sin_port) {
            return;
        }
    }
    const int fd = OpenTransferSocket(local, client);
    if (fd < 0) return;
    auto refuse = [&](ErrorCode code, const std::string& what) {
        SendOne(fd, tftp::EncodeError(code));
        net::Close(fd);
        LogRefusal(client, what, "refused: " + std::string(tftp::ErrorText(code)));
    };
    if (request == nullptr) {
        refuse(ErrorCode::kIllegalOperation, "malformed request");
        return;
    }
    const std::string what =
        "\"" + EscapeForLog(request->filename) + "\" " + EscapeForLog(request->mode);
    if (request->opcode == tftp::Opcode::kWriteRequest) {
        refuse(ErrorCode::kAccessViolation, "write " + what);
        return;
    }
    const std::string mode = Lower(request->mode);
    if (mode != "octet" && mode != "netascii") {
        refuse(ErrorCode::kIllegalOperation, "read " + what);
        return;
    }
    if (transfers_.size() >= config_.max_transfers) {
        SendOne(fd, tftp::EncodeError(ErrorCode::kNotDefined, "Server busy"));
        net::Close(fd);
        LogRefusal(client, "read " + what, "refused: server busy");
        return;
    }
    auto opened = tftp::OpenServedFile(folder_fd_.Get(), request->filename);
    if (const auto* code = std::get_if<ErrorCode>(&opened)) {
        refuse(*code, "read " + what);
        return;
    }
    const int file = std::get<int>(opened);
    struct stat info {};
    ::fstat(file, &info);
    std::unique_ptr<tftp::ByteSource> source = std::make_unique<FileSource>(file);
    std::optional<std::uint64_t> size = static_cast<std::uint64_t>(info.st_size);
    if (mode == "netascii") {
        source = std::make_unique<tftp::NetasciiSource>(std::move(source));
        size.reset();  // the size on the wire is not known before reading the whole file
    }
    const auto negotiation =
        tftp::NegotiateOptions(request->options, config_.defaults, config_.limits, size);
    auto active = std::make_unique<Active>(std::move(source), negotiation);
    active->description = Endpoint(client) + " read " + what;
    for (const auto& option : negotiation.acknowledged) {
        active->description += " " + EscapeForLog(option.name) + "=" + option.value;
    }
    active->started = Clock::now();
    if (!poller_->Add(fd)) {
        refuse(ErrorCode::kNotDefined, "read " + what);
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
    const std::chrono::duration<double> took = Clock::now() - active.started;
    std::array<char, 32> seconds{};
    std::snprintf(seconds.data(), seconds.size(), "%.3f", took.count());
    log_.Write(active.description +
               " bytes=" + std::to_string(active.transfer.bytes_acknowledged()) +
               " time=" + seconds.data() + "s outcome=" + outcome);
    poller_->Remove(fd);
    net::Close(fd);
    transfers_.erase(found);
}

void TftpServer::LogRefusal(const sockaddr_in& client, const std::string& what,
                            const std::string& outcome) {
    log_.Write(Endpoint(client) + " " + what + " bytes=0 time=0.000s outcome=" + outcome);
}

}  // namespace kx::tftpd
