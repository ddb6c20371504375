#include "tftpd/udp_server.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "common/unique_fd.h"
#include "common/utf8_path.h"
#include "tftp/netascii.h"
#include "tftpd/file_source.h"
#include "tftpd/safe_open.h"
#include "tftpd/udp_socket.h"

namespace kx::tftpd {

using tftp::ErrorCode;

namespace {

std::uint64_t PeerKey(const Peer& peer) {
    return (std::uint64_t{peer.address} << 16) | peer.port;
}

// A socket for one transfer: an ephemeral port on the address the request
// came to, connected to the client so that only its datagrams arrive.
int OpenTransferSocket(const in_addr& local, const sockaddr_in& client) {
    const int fd = net::NewUdpSocket();
    if (fd < 0) return -1;
    if (!net::Bind(fd, local, 0) || !net::Connect(fd, client)) {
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
    loops_.clear();  // each ends its thread and its transfers first
    net::Close(request_fd_);
}

bool TftpServer::Open(int stop_fd, std::string* error) {
    SystemError failure = net::Start();
    if (failure) {
        *error = failure.Text();
        return false;
    }
    // Only checked here: each request looks the folder up by its path.
    if (!UniqueFd(OpenServedFolder(config_.folder, &failure)).Valid()) {
        *error = failure.Text();
        return false;
    }
    std::error_code ignored;
    folder_path_ = Utf8FromPath(std::filesystem::canonical(config_.folder, ignored));
    if (!net::ParseAddress(config_.address, bind_address_)) {
        *error = "not an IPv4 address: " + config_.address;
        return false;
    }
    request_fd_ = net::NewUdpSocket(true);
    if (request_fd_ < 0) {
        *error = SystemError{net::LastError(), "cannot create socket"}.Text();
        return false;
    }
    if ((failure = BindRequestSocket(stop_fd))) {
        *error = failure.Text();
        // The one refusal with a remedy the operator can apply.
        if (net::IsAccessDenied(failure.code)) {
            *error += " (ports below 1024 need root or CAP_NET_BIND_SERVICE)";
        }
        return false;
    }
    bound_port_ = net::LocalPort(request_fd_);
    poller_ = net::NewPoller();
    if (!poller_->Add(request_fd_) || !poller_->Add(stop_fd)) {
        *error = SystemError{net::LastError(), "cannot set up the wait for datagrams"}.Text();
        return false;
    }
    for (std::size_t i = 0; i < std::max<std::size_t>(config_.transfer_threads, 1); ++i) {
        loops_.push_back(std::make_unique<TransferLoop>(
            [this](const Transfer& transfer, const std::string& outcome) {
                Ended(transfer, outcome);
            }));
        if ((failure = loops_.back()->Start())) {
            *error = failure.Text();
            return false;
        }
    }
    return true;
}

// Binds, waiting up to bind_wait while the port is still held.
SystemError TftpServer::BindRequestSocket(int stop_fd) {
    const auto give_up = Clock::now() + config_.bind_wait;
    while (!net::Bind(request_fd_, bind_address_, config_.port)) {
        const std::error_code failure = net::LastError();
        if (!net::IsAddressInUse(failure) || Clock::now() >= give_up ||
            net::WaitReadable(stop_fd, 100)) {
            return {failure,
                    "cannot bind UDP " + config_.address + ":" + std::to_string(config_.port)};
        }
    }
    return {};
}

void TftpServer::Run(int stop_fd) {
    std::vector<int> ready;
    for (;;) {
        if (!poller_->Wait(std::chrono::microseconds(-1), ready)) {
            log_.Write("waiting for datagrams failed: " + net::LastError().message());
            break;
        }
        if (std::find(ready.begin(), ready.end(), stop_fd) != ready.end()) break;
        ReadRequests();
    }
    for (auto& loop : loops_) loop->Stop();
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

ServerState TftpServer::StateFor(const Peer& peer) const {
    const std::lock_guard lock(mutex_);
    const auto address = addresses_.find(peer.address);
    ServerState state{peers_.count(PeerKey(peer)) != 0, running_, config_.max_transfers,
                      address == addresses_.end() ? 0 : address->second,
                      config_.max_transfers_per_address};
    if (running_ >= config_.max_transfers) {
        const auto silent_since = (Clock::now() - config_.give_way_after).time_since_epoch();
        state.idle_transfer = std::any_of(transfers_.begin(), transfers_.end(), [&](const auto& t) {
            return !t.second.gave_way && t.second.transfer->last_heard <= silent_since.count();
        });
    }
    return state;
}

// Ends the transfer whose client has been silent the longest, if long
// enough; its place is free at once, its loop ends it soon after.
bool TftpServer::MakeRoom() {
    std::uint64_t id = 0;
    std::size_t loop = 0;
    {
        const std::lock_guard lock(mutex_);
        auto oldest = (Clock::now() - config_.give_way_after).time_since_epoch().count();
        Running* chosen = nullptr;
        for (auto& [number, running] : transfers_) {
            const auto heard = running.transfer->last_heard.load();
            if (running.gave_way || heard > oldest) continue;
            oldest = heard;
            chosen = &running;
            id = number;
        }
        if (chosen == nullptr) return false;
        chosen->gave_way = true;
        loop = chosen->loop;
        Release(*chosen->transfer);
    }
    loops_[loop]->GiveWay(id);
    return true;
}

// What a transfer held, given back; the mutex is held.
void TftpServer::Release(const Transfer& transfer) {
    if (--peers_[PeerKey(transfer.client)] == 0) peers_.erase(PeerKey(transfer.client));
    if (--addresses_[transfer.client.address] == 0) addresses_.erase(transfer.client.address);
    --running_;
    window_bytes_ -= transfer.window_bytes;
}

void TftpServer::HandleRequest(std::span<const std::uint8_t> bytes, const sockaddr_in& client,
                               const in_addr& local) {
    const Peer peer{ntohl(client.sin_addr.s_addr), ntohs(client.sin_port)};
    const auto decision = DecideRequest(bytes, peer, StateFor(peer));
    if (std::holds_alternative<Ignore>(decision)) return;
    if (const auto* dropped = std::get_if<Dropped>(&decision)) {
        LogRefusal(peer, dropped->log_line);
        return;
    }
    if (const auto* refusal = std::get_if<Refusal>(&decision)) {
        // Answers, refusals included, come from a port of the transfer's own.
        const int fd = OpenTransferSocket(local, client);
        if (fd >= 0) Refuse(fd, peer, *refusal);
        return;
    }
    StartTransfer(std::get<FileToServe>(decision), client, local);
}

void TftpServer::StartTransfer(const FileToServe& file, const sockaddr_in& client,
                               const in_addr& local) {
    const Peer peer{ntohl(client.sin_addr.s_addr), ntohs(client.sin_port)};
    const int fd = OpenTransferSocket(local, client);
    if (fd < 0) return;
    if (file.make_room && !MakeRoom()) {
        // The silent client spoke meanwhile: nothing gives way.
        Refuse(fd, peer,
               {ErrorCode::kNotDefined, "Server busy",
                OutcomeLine(ToString(peer) + " " + file.what, 0, {}, "refused: server busy")});
        return;
    }
    auto opened = OpenInServedFolder(config_.folder, file.name);
    OpenedFile found = tftp::ErrorCode::kNotDefined;
    if (const auto* code = std::get_if<ErrorCode>(&opened)) {
        found = *code;
    } else {
        struct stat info {};
        ::fstat(std::get<int>(opened), &info);
        found = static_cast<std::uint64_t>(info.st_size);
    }
    // What is left of the total is the most this window may take.
    auto limits = config_.limits;
    {
        const std::lock_guard lock(mutex_);
        const std::uint64_t left = config_.max_window_bytes_total -
                                   std::min(window_bytes_, config_.max_window_bytes_total);
        limits.max_window_bytes = std::min(limits.max_window_bytes, left);
    }
    auto planned = PlanTransfer(file, peer, found, config_.defaults, limits);
    if (const auto* refusal = std::get_if<Refusal>(&planned)) {
        Refuse(fd, peer, *refusal);
        return;
    }
    auto& plan = std::get<TransferPlan>(planned);
    std::unique_ptr<tftp::ByteSource> source = std::make_unique<FileSource>(std::get<int>(opened));
    if (plan.netascii) source = std::make_unique<tftp::NetasciiSource>(std::move(source));
    auto transfer = std::make_unique<Transfer>(std::move(source), plan.negotiation);
    transfer->client = peer;
    transfer->description = std::move(plan.description);
    transfer->started = Clock::now();
    const auto& settings = plan.negotiation.settings;
    transfer->window_bytes = std::uint64_t{settings.block_size} * settings.window_size;
    transfer->last_heard = transfer->started.time_since_epoch().count();
    {
        const std::lock_guard lock(mutex_);
        transfer->id = next_id_++;
        transfers_[transfer->id] = {transfer.get(), next_loop_, false};
        ++peers_[PeerKey(peer)];
        ++addresses_[peer.address];
        ++running_;
        window_bytes_ += transfer->window_bytes;
    }
    loops_[next_loop_]->Add(fd, std::move(transfer));
    next_loop_ = (next_loop_ + 1) % loops_.size();
}

void TftpServer::Refuse(int fd, const Peer& peer, const Refusal& refusal) {
    if (answer_limit_.Allow(peer.address, Clock::now())) {
        SendOne(fd, tftp::EncodeError(refusal.code, refusal.message));
    }
    net::Close(fd);
    LogRefusal(peer, refusal.log_line);
}

void TftpServer::LogRefusal(const Peer& peer, const std::string& line) {
    const auto verdict = refusal_limit_.Check(peer.address, Clock::now());
    if (!verdict.log) return;
    if (verdict.left_out == 0) {
        log_.Write(line);
    } else {
        log_.Write(line + " (" + std::to_string(verdict.left_out) +
                   " refusals of this address left out of the log before it)");
    }
}

// On a loop's thread: the transfer has ended.
void TftpServer::Ended(const Transfer& transfer, const std::string& outcome) {
    log_.Write(OutcomeLine(transfer.description, transfer.transfer.bytes_acknowledged(),
                           Clock::now() - transfer.started, outcome));
    const std::lock_guard lock(mutex_);
    const auto found = transfers_.find(transfer.id);
    const bool gave_way = found != transfers_.end() && found->second.gave_way;
    if (found != transfers_.end()) transfers_.erase(found);
    if (!gave_way) Release(transfer);
}

}  // namespace kx::tftpd
