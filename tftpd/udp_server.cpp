/*
 * Runs the server: it receives requests on one socket per fixture (or one socket without
 * fixtures), decides on each, and hands accepted transfers to a few TransferLoops. Open must
 * succeed before Run. Each request is judged by DecideRequest against a snapshot of counts from
 * StateFor. A refusal is answered from a socket of its own, under a rate limit. An acceptance
 * opens the file, plans the transfer, books its counts under mutex_ and passes it round robin to a
 * loop. Loops call Ended on their own threads, which logs the transfer and gives its counts back.
 * MakeRoom frees a slot early: it gives the counts back itself and marks the transfer gave_way so
 * that Ended does not give them back twice.
 */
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

// A client: its fixture (up to kMaxFixtures, 16 bits), address and port.
std::uint64_t PeerKey(std::size_t fixture, const Peer& peer) {
    // The fixture sits at bit 48 and up, the address at bits 16 to 47, and the port at bits 0 to
    // 15. For example, fixture 2, address 0x0A000005 and port 69 give 0x00020A0000050045.
    return (std::uint64_t{fixture} << 48) | (std::uint64_t{peer.address} << 16) | peer.port;
}

// An address on one fixture's network: the same address on two fixtures is
// two units.
std::uint64_t AddressKey(std::size_t fixture, std::uint32_t address) {
    // The fixture sits above bit 32 and the address in the low 32 bits.
    return (std::uint64_t{fixture} << 32) | address;
}

void SendOne(int fd, std::span<const std::uint8_t> datagram) {
    // A datagram the system refuses counts as lost; the timer resends it.
    net::Send(fd, datagram);
}

}  // namespace

TftpServer::TftpServer(ServerConfig config, TransferLog& log)
    : config_(std::move(config)), log_(log) {}

TftpServer::~TftpServer() {
    // This runs before the other members are destroyed, so Ended, which those threads call, still
    // finds mutex_, the maps and log_.
    loops_.clear();  // each ends its thread and its transfers first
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
    // Errors are ignored: on failure canonical gives an empty path.
    folder_path_ = Utf8FromPath(std::filesystem::canonical(config_.folder, ignored));
    if (!net::ParseAddress(config_.address, bind_address_)) {
        *error = "not an IPv4 address: " + config_.address;
        return false;
    }
    if (!config_.fixtures.empty() && !net::DeviceBindingMissing().empty()) {
        *error = net::DeviceBindingMissing();
        return false;
    }
    const RequestSockets::Where where{bind_address_, config_.address, config_.port,
                                      config_.bind_wait};
    std::vector<std::string> missing;
    // The assignment also serves as the test: a SystemError that holds a failure tests true.
    if ((failure = request_sockets_.Open(where, config_.fixtures, stop_fd, &missing))) {
        *error = failure.Text();
        // The one refusal with a remedy the operator can apply.
        if (net::IsAccessDenied(failure.code)) {
            *error += " (ports below 1024 need root or CAP_NET_BIND_SERVICE)";
        }
        return false;
    }
    for (const std::string& line : missing) log_.Write(line);
    // Even with no fixture's interface present, the server still starts.
    if (request_sockets_.taken() == 0) {
        log_.Write("no fixture's interface can be taken yet: serving each once it can be");
    }
    bound_port_ = request_sockets_.port();
    poller_ = net::NewPoller();
    const auto& fds = request_sockets_.fds();
    // Descriptors of -1 belong to fixtures not yet taken and are skipped. stop_fd joins the wait
    // so Run wakes when asked to end.
    if (!std::all_of(fds.begin(), fds.end(), [&](int fd) { return fd < 0 || poller_->Add(fd); }) ||
        !poller_->Add(stop_fd)) {
        *error = SystemError{net::LastError(), "cannot set up the wait for datagrams"}.Text();
        return false;
    }
    // There is at least one loop even when transfer_threads is 0. Loops started before a failing
    // one are stopped by the destructor.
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

void TftpServer::Run(int stop_fd) {
    std::vector<int> ready;
    // With fixtures, their interfaces are checked now and then: one may go
    // and come back (an adapter unplugged and plugged in again).
    const bool recheck = !config_.fixtures.empty();
    auto next_check = std::chrono::steady_clock::now() + config_.recheck_every;
    for (;;) {
        auto wait = std::chrono::microseconds(-1);
        if (recheck) {
            // An overdue check gives a 0 wait. Without fixtures the wait stays -1.
            wait = std::max(std::chrono::microseconds(0),
                            std::chrono::ceil<std::chrono::microseconds>(
                                next_check - std::chrono::steady_clock::now()));
        }
        if (!poller_->Wait(wait, ready)) {
            log_.Write("waiting for datagrams failed: " + net::LastError().message());
            break;
        }
        // The stop request wins: requests that became ready in the same round are not read.
        if (std::find(ready.begin(), ready.end(), stop_fd) != ready.end()) break;
        for (const int fd : ready) {
            // Descriptors other than request sockets, such as stop_fd, have no fixture and are
            // skipped.
            if (const auto fixture = request_sockets_.IndexOf(fd)) ReadRequests(fd, *fixture);
        }
        if (recheck && std::chrono::steady_clock::now() >= next_check) {
            for (const std::string& line : request_sockets_.Recheck(*poller_)) log_.Write(line);
            next_check = std::chrono::steady_clock::now() + config_.recheck_every;
        }
    }
    for (auto& loop : loops_) loop->Stop();
}

void TftpServer::ReadRequests(int fd, std::size_t fixture) {
    // This buffer is as large as any UDP payload, and anything larger still sets truncated.
    std::vector<std::uint8_t> buffer(65536);
    // Reading continues until a receive fails, which drains the socket.
    for (;;) {
        // The local address starts as the bound one and is replaced with the address the datagram
        // actually came to.
        Origin origin{{}, bind_address_, fixture, {}};
        bool truncated = false;
        const long size = net::ReceiveFrom(fd, buffer, origin.client, origin.local, truncated);
        if (size < 0) {
            // All read, or the fixture's interface gone: taken again later.
            const std::error_code failure = net::LastError();
            // A missing interface matters only with fixtures. Lose drops that socket from the
            // wait, and Recheck takes it again later.
            if (!config_.fixtures.empty() && net::IsInterfaceGone(failure)) {
                log_.Write(request_sockets_.Lose(fixture, failure, *poller_));
            }
            return;
        }
        // A client with port 0 cannot be answered, so its datagram is skipped.
        if (origin.client.sin_port == 0) continue;
        origin.peer = {ntohl(origin.client.sin_addr.s_addr), ntohs(origin.client.sin_port)};
        std::span<const std::uint8_t> bytes(buffer.data(), static_cast<std::size_t>(size));
        // An empty request reaches DecideRequest as malformed.
        if (truncated) bytes = {};
        HandleRequest(bytes, origin);
    }
}

std::string TftpServer::FixturePrefix(std::size_t fixture) const {
    if (config_.fixtures.empty()) return {};
    return "fixture " + config_.fixtures[fixture].name + ": ";
}

// A socket for one transfer: an ephemeral port on the address the request
// came to, on its fixture's interface, connected to the client so that only
// its datagrams arrive.
int TftpServer::OpenTransferSocket(const Origin& origin) const {
    const int fd = net::NewUdpSocket();
    if (fd < 0) return -1;
    // With fixtures, the socket is tied to that fixture's interface so replies leave through it.
    if ((!config_.fixtures.empty() &&
         !net::BindToDevice(fd, config_.fixtures[origin.fixture].interface_name)) ||
        !net::Bind(fd, origin.local, 0) || !net::Connect(fd, origin.client)) {
        net::Close(fd);
        return -1;
    }
    return fd;
}

ServerState TftpServer::StateFor(const Origin& origin) const {
    const std::lock_guard lock(mutex_);
    const auto address = addresses_.find(AddressKey(origin.fixture, origin.peer.address));
    // This snapshot says whether this client already has a transfer and gives the total and
    // per-address counts; it can be stale by the time StartTransfer runs.
    ServerState state{peers_.count(PeerKey(origin.fixture, origin.peer)) != 0, running_,
                      config_.max_transfers, address == addresses_.end() ? 0 : address->second,
                      config_.max_transfers_per_address};
    // Idle transfers are looked for only when the server is full: those not given way and silent
    // since at or before now minus give_way_after.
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
        // The threshold is the first bound; each candidate at or below it lowers it. With
        // threshold 100 and transfers last heard at 90 and 95, the one at 90 is chosen.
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
        // The mark keeps this transfer from being chosen again and tells Ended not to give its
        // counts back a second time.
        chosen->gave_way = true;
        loop = chosen->loop;
        // The counts are freed now, so the new request fits at once.
        Release(*chosen->transfer);
    }
    // This runs after mutex_ is released. The loop ends the transfer on its own thread, and Ended
    // then finds gave_way set.
    loops_[loop]->GiveWay(id);
    return true;
}

// What a transfer held, given back; the mutex is held.
void TftpServer::Release(const Transfer& transfer) {
    const auto peer = PeerKey(transfer.fixture, transfer.client);
    const auto address = AddressKey(transfer.fixture, transfer.client.address);
    // A count that reaches zero is erased, so the maps hold only clients with running transfers.
    if (--peers_[peer] == 0) peers_.erase(peer);
    if (--addresses_[address] == 0) addresses_.erase(address);
    --running_;
    window_bytes_ -= transfer.window_bytes;
}

void TftpServer::HandleRequest(std::span<const std::uint8_t> bytes, const Origin& origin) {
    const auto decision = DecideRequest(bytes, origin.peer, StateFor(origin));
    if (std::holds_alternative<Ignore>(decision)) return;
    if (const auto* dropped = std::get_if<Dropped>(&decision)) {
        LogRefusal(origin, dropped->log_line);
        return;
    }
    if (const auto* refusal = std::get_if<Refusal>(&decision)) {
        // Answers, refusals included, come from a port of the transfer's own.
        const int fd = OpenTransferSocket(origin);
        // If no socket can be made, the request goes unanswered and unlogged.
        if (fd >= 0) Refuse(fd, origin, *refusal);
        return;
    }
    StartTransfer(std::get<FileToServe>(decision), origin);
}

void TftpServer::StartTransfer(const FileToServe& file, const Origin& origin) {
    const Peer& peer = origin.peer;
    const int fd = OpenTransferSocket(origin);
    if (fd < 0) return;
    // MakeRoom re-checks under the lock; the idle client may have been heard since StateFor.
    if (file.make_room && !MakeRoom()) {
        // The silent client spoke meanwhile: nothing gives way.
        Refuse(fd, origin,
               {ErrorCode::kNotDefined, "Server busy",
                OutcomeLine(ToString(peer) + " " + file.what, 0, {}, "refused: server busy")});
        return;
    }
    // The folder is reopened by path for every request.
    auto opened = OpenInServedFolder(config_.folder, file.name);
    OpenedFile found = tftp::ErrorCode::kNotDefined;
    if (const auto* code = std::get_if<ErrorCode>(&opened)) {
        found = *code;
    } else {
        struct stat info {};
        ::fstat(std::get<int>(opened), &info);
        // The file's size goes to PlanTransfer in place of the descriptor.
        found = static_cast<std::uint64_t>(info.st_size);
    }
    // What is left of the total is the most this window may take.
    auto limits = config_.limits;
    {
        const std::lock_guard lock(mutex_);
        // The min keeps the subtraction from going below zero. With a total of 1024 KiB and 900
        // KiB in use, 124 KiB is left; with 1100 KiB in use, 0 is left.
        const std::uint64_t left = config_.max_window_bytes_total -
                                   std::min(window_bytes_, config_.max_window_bytes_total);
        limits.max_window_bytes = std::min(limits.max_window_bytes, left);
    }
    auto planned = PlanTransfer(file, peer, found, config_.defaults, limits);
    if (const auto* refusal = std::get_if<Refusal>(&planned)) {
        Refuse(fd, origin, *refusal);
        return;
    }
    auto& plan = std::get<TransferPlan>(planned);
    // FileSource takes the descriptor. For netascii it is wrapped so that line ends are converted.
    std::unique_ptr<tftp::ByteSource> source = std::make_unique<FileSource>(std::get<int>(opened));
    if (plan.netascii) source = std::make_unique<tftp::NetasciiSource>(std::move(source));
    auto transfer = std::make_unique<Transfer>(std::move(source), plan.negotiation);
    transfer->client = peer;
    transfer->fixture = origin.fixture;
    transfer->description = FixturePrefix(origin.fixture) + plan.description;
    transfer->started = Clock::now();
    const auto& settings = plan.negotiation.settings;
    // For example, block size 1428 with window 4 holds 5712 bytes.
    transfer->window_bytes = std::uint64_t{settings.block_size} * settings.window_size;
    // The transfer counts as heard at its start, so it is not idle at once.
    transfer->last_heard = transfer->started.time_since_epoch().count();
    {
        const std::lock_guard lock(mutex_);
        // Booking happens before Add because the loop can call Ended as soon as it has the
        // transfer, and Ended must find the entry.
        transfer->id = next_id_++;
        transfers_[transfer->id] = {transfer.get(), next_loop_, false};
        ++peers_[PeerKey(origin.fixture, peer)];
        ++addresses_[AddressKey(origin.fixture, peer.address)];
        ++running_;
        window_bytes_ += transfer->window_bytes;
    }
    loops_[next_loop_]->Add(fd, std::move(transfer));
    // Round robin: with three loops, transfers go to loops 0, 1, 2, 0 and so on.
    next_loop_ = (next_loop_ + 1) % loops_.size();
}

void TftpServer::Refuse(int fd, const Origin& origin, const Refusal& refusal) {
    // Over the answer limit no error datagram is sent, but the refusal is still offered to the
    // log.
    if (answer_limit_.Allow(AddressKey(origin.fixture, origin.peer.address), Clock::now())) {
        SendOne(fd, tftp::EncodeError(refusal.code, refusal.message));
    }
    net::Close(fd);
    LogRefusal(origin, refusal.log_line);
}

void TftpServer::LogRefusal(const Origin& origin, const std::string& line) {
    const auto verdict =
        refusal_limit_.Check(AddressKey(origin.fixture, origin.peer.address), Clock::now());
    if (!verdict.log) return;
    // left_out counts this address's refusals dropped from the log since the last one written.
    if (verdict.left_out == 0) {
        log_.Write(FixturePrefix(origin.fixture) + line);
    } else {
        log_.Write(FixturePrefix(origin.fixture) + line + " (" + std::to_string(verdict.left_out) +
                   " refusals of this address left out of the log before it)");
    }
}

// On a loop's thread: the transfer has ended.
void TftpServer::Ended(const Transfer& transfer, const std::string& outcome) {
    // The line is logged before mutex_ is taken, so logging never holds up the request thread.
    log_.Write(OutcomeLine(transfer.description, transfer.transfer.bytes_acknowledged(),
                           Clock::now() - transfer.started, outcome));
    const std::lock_guard lock(mutex_);
    const auto found = transfers_.find(transfer.id);
    const bool gave_way = found != transfers_.end() && found->second.gave_way;
    if (found != transfers_.end()) transfers_.erase(found);
    // A given-way transfer had its counts freed in MakeRoom already.
    if (!gave_way) Release(transfer);
}

}  // namespace kx::tftpd
