/*
 * Turns a request datagram into one of four answers and, once a file is opened, into a transfer
 * plan, building each log line on the way. DecideRequest checks in a fixed order: ERROR packets
 * and repeats from a client already served are ignored, then come the per-address limit, write
 * requests, the mode, the server-wide limit and the name, and the first check that fails decides.
 * PlanTransfer takes the FileToServe and what opening its file gave, and either refuses with the
 * open's error code or negotiates options. Refusals and plans both describe the request as the
 * client followed by what.
 */
#include "tftpd/request_policy.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <optional>

#include "tftp/served_name.h"
#include "tftpd/transfer_log.h"

namespace kx::tftpd {

using tftp::ErrorCode;

namespace {

std::string Lower(std::string text) {
    // Each byte is cast to unsigned char first, as tolower requires for values outside ASCII.
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

Refusal RefuseWithText(const Peer& client, ErrorCode code, std::string message,
                       std::string_view what, std::string_view outcome) {
    // Refusals log bytes=0 and a zero time, since nothing was sent.
    return {code, std::move(message),
            OutcomeLine(ToString(client) + " " + std::string(what), 0, {}, outcome)};
}

}  // namespace

std::string ToString(const Peer& peer) {
    const auto a = peer.address;
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." +
           std::to_string((a >> 8) & 0xFF) + "." + std::to_string(a & 0xFF) + ":" +
           std::to_string(peer.port);
}

Refusal Refuse(const Peer& client, ErrorCode code, std::string_view what) {
    const std::string text(tftp::ErrorText(code));
    return RefuseWithText(client, code, text, what, "refused: " + text);
}

RequestDecision DecideRequest(std::span<const std::uint8_t> datagram, const Peer& client,
                              const ServerState& state) {
    const auto packet = tftp::DecodePacket(datagram);
    // Errors sent to the request port need no answer (and must not get one,
    // or two servers could answer each other forever).
    if (packet && std::holds_alternative<tftp::Error>(*packet)) return Ignore{};
    // A client that repeats its request while its transfer runs gets no second transfer.
    if (state.client_served) return Ignore{};
    const auto* request = packet ? std::get_if<tftp::Request>(&*packet) : nullptr;
    // A malformed datagram from an address at its limit gets only a log line and no ERROR; below
    // the limit it gets kIllegalOperation.
    if (request == nullptr && state.address_transfers >= state.max_per_address) {
        return Dropped{OutcomeLine(ToString(client) + " malformed request", 0, {},
                                   "dropped: too many transfers from this address")};
    }
    if (request == nullptr)
        return Refuse(client, ErrorCode::kIllegalOperation, "malformed request");
    // Name and mode are escaped and cut to kLoggedNameBytes before they reach any log line.
    const std::string what = "\"" + EscapeForLog(request->filename, kLoggedNameBytes) + "\" " +
                             EscapeForLog(request->mode, kLoggedNameBytes);
    // An address at its limit is told so at once, before anything is
    // opened: its client gives up now rather than after its own timeout.
    if (state.address_transfers >= state.max_per_address) {
        // This check comes before the write refusal, so a write request from an address at its
        // limit is also told kTooManyTransfers.
        const char* verb = request->opcode == tftp::Opcode::kWriteRequest ? "write " : "read ";
        return RefuseWithText(client, ErrorCode::kNotDefined, std::string(kTooManyTransfers),
                              verb + what, "refused: too many transfers from this address");
    }
    if (request->opcode == tftp::Opcode::kWriteRequest) {
        return Refuse(client, ErrorCode::kAccessViolation, "write " + what);
    }
    // Compared in lower case, so "OCTET" is accepted; the log keeps the mode as it was sent.
    const std::string mode = Lower(request->mode);
    if (mode != "octet" && mode != "netascii") {
        return Refuse(client, ErrorCode::kIllegalOperation, "read " + what);
    }
    const bool full = state.transfers >= state.max_transfers;
    // A full server that has an idle transfer goes on, and the request is marked make_room.
    if (full && !state.idle_transfer) {
        return RefuseWithText(client, ErrorCode::kNotDefined, "Server busy", "read " + what,
                              "refused: server busy");
    }
    auto name = tftp::ServedName(request->filename);
    // Any name ServedName rejects is answered with kFileNotFound.
    if (!name) return Refuse(client, ErrorCode::kFileNotFound, "read " + what);
    return FileToServe{std::move(*name), mode == "netascii", "read " + what, request->options,
                       full};
}

std::variant<Refusal, TransferPlan> PlanTransfer(const FileToServe& file, const Peer& client,
                                                 const OpenedFile& opened,
                                                 const tftp::TransferSettings& defaults,
                                                 const tftp::ServerLimits& limits) {
    if (const auto* code = std::get_if<ErrorCode>(&opened)) return Refuse(client, *code, file.what);
    // The size alternative is certain here, because the error one has already returned above.
    std::optional<std::uint64_t> size = std::get<std::uint64_t>(opened);
    // The size on the wire of a netascii file is not known before reading it whole.
    if (file.netascii) size.reset();
    TransferPlan plan;
    plan.netascii = file.netascii;
    plan.negotiation = tftp::NegotiateOptions(file.options, defaults, limits, size);
    plan.description = ToString(client) + " " + file.what;
    // Each acknowledged option is appended as name=value, with the name escaped for the log.
    for (const auto& option : plan.negotiation.acknowledged) {
        plan.description += " " + EscapeForLog(option.name) + "=" + option.value;
    }
    return plan;
}

std::string OutcomeLine(std::string_view description, std::uint64_t bytes,
                        std::chrono::duration<double> took, std::string_view outcome) {
    // Example: a took of 1.23456 s prints as "1.235".
    std::array<char, 32> seconds{};
    std::snprintf(seconds.data(), seconds.size(), "%.3f", took.count());
    return std::string(description) + " bytes=" + std::to_string(bytes) +
           " time=" + seconds.data() + "s outcome=" + std::string(outcome);
}

}  // namespace kx::tftpd
