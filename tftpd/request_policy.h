// What the server does with a datagram that reaches its request port,
// decided from the datagram, the client and the server's state and limits
// alone: ignore it, refuse it (the ERROR to send and the log line), or serve
// it (the file to open, then the transfer's settings and its description for
// the log). No sockets and no files here: the server opens both and says what
// it found, so that the rules read and test on their own, on any platform.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tftp/tftp_options.h"
#include "tftp/tftp_packet.h"

namespace kx::tftpd {

// A client's IPv4 address and UDP port, both in host byte order.
struct Peer {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    auto operator<=>(const Peer&) const = default;
};

// "192.0.2.7:1069"
std::string ToString(const Peer& peer);

// Transfers one client address may hold at once: a bench serves one unit at
// a time, so a few are plenty, and no one address can take every slot.
inline constexpr std::size_t kMaxTransfersPerAddress = 4;
// The ERROR text of a request past that limit: short, as an answer to a
// forged request may reach someone who never asked.
inline constexpr std::string_view kTooManyTransfers = "Too many transfers";

// What the server knows when a request arrives.
struct ServerState {
    bool client_served = false;  // this address and port already has a transfer
    std::size_t transfers = 0;   // transfers running
    std::size_t max_transfers = 0;
    std::size_t address_transfers = 0;  // transfers running for this address
    std::size_t max_per_address = kMaxTransfersPerAddress;
    // A running transfer has waited long for its client and may give way to
    // a new request when every place is taken.
    bool idle_transfer = false;
};

// Nothing to answer and nothing to log.
struct Ignore {};

// Nothing to answer, at no cost: only the log line.
struct Dropped {
    std::string log_line;
};

// The ERROR to send from a transfer port of its own (when the server's bound
// on answers allows), and the log line.
struct Refusal {
    tftp::ErrorCode code = tftp::ErrorCode::kNotDefined;
    std::string message;
    std::string log_line;
};

// A read request that may be served once its file opens.
struct FileToServe {
    std::string name;                   // relative to the served folder
    bool netascii = false;              // else octet
    std::string what;                   // "read \"name\" mode", escaped and cut, for the log
    std::vector<tftp::Option> options;  // as requested
    bool make_room = false;             // every place is taken: an idle transfer gives way
};

using RequestDecision = std::variant<Ignore, Dropped, Refusal, FileToServe>;

RequestDecision DecideRequest(std::span<const std::uint8_t> datagram, const Peer& client,
                              const ServerState& state);

// What opening the file gave: its size in bytes, or the error to answer.
using OpenedFile = std::variant<std::uint64_t, tftp::ErrorCode>;

struct TransferPlan {
    bool netascii = false;  // serve the file through netascii conversion
    tftp::Negotiation negotiation;
    std::string description;  // client, file, mode and options for the log
};

std::variant<Refusal, TransferPlan> PlanTransfer(const FileToServe& file, const Peer& client,
                                                 const OpenedFile& opened,
                                                 const tftp::TransferSettings& defaults,
                                                 const tftp::ServerLimits& limits);

// A refusal with the usual text for code, for what ("read \"f\" octet"...).
Refusal Refuse(const Peer& client, tftp::ErrorCode code, std::string_view what);

// The log line that ends every request, served or refused.
std::string OutcomeLine(std::string_view description, std::uint64_t bytes,
                        std::chrono::duration<double> took, std::string_view outcome);

}  // namespace kx::tftpd
