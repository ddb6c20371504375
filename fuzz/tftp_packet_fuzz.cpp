// libFuzzer harness of the TFTP packet codec and the option negotiation:
// any datagram either fails to decode or decodes to a packet that encodes
// and decodes again to the same packet; the settings negotiated from any
// request's options stay within the server's limits, and only options that
// were asked for are acknowledged.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "tftp/tftp_options.h"
#include "tftp/tftp_packet.h"

namespace {

using namespace kx::tftp;

// Names the broken invariant by its line before aborting.
void Check(bool condition, int line = __builtin_LINE()) {
    if (condition) return;
    std::fprintf(stderr, "invariant broken at %s:%d\n", __FILE__, line);
    std::abort();
}

// Folds each byte to lower case through unsigned char, so bytes above 127 are valid arguments to
// tolower; option names are then compared without regard to case.
std::string Lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Chooses the encoder by the variant's alternative; anything that is not a request, DATA, ACK or
// ERROR is taken as an OACK, and std::get throws if it is not one.
std::vector<std::uint8_t> Encode(const Packet& packet) {
    if (const auto* request = std::get_if<Request>(&packet)) {
        return EncodeRequest(request->opcode, request->filename, request->mode, request->options);
    }
    if (const auto* data = std::get_if<Data>(&packet))
        return EncodeData(data->block, data->payload);
    if (const auto* ack = std::get_if<Ack>(&packet)) return EncodeAck(ack->block);
    if (const auto* error = std::get_if<Error>(&packet)) {
        return EncodeError(error->code, error->message);
    }
    return EncodeOptionAck(std::get<OptionAck>(packet).options);
}

// Compares field by field, so the round trip must keep every field. Payloads are compared element
// by element with ranges::equal, not with ==.
bool Same(const Packet& a, const Packet& b) {
    if (a.index() != b.index()) return false;
    if (const auto* x = std::get_if<Request>(&a)) {
        const auto& y = std::get<Request>(b);
        return x->opcode == y.opcode && x->filename == y.filename && x->mode == y.mode &&
               x->options == y.options;
    }
    if (const auto* x = std::get_if<Data>(&a)) {
        const auto& y = std::get<Data>(b);
        return x->block == y.block && std::ranges::equal(x->payload, y.payload);
    }
    if (const auto* x = std::get_if<Ack>(&a)) return x->block == std::get<Ack>(b).block;
    if (const auto* x = std::get_if<Error>(&a)) {
        const auto& y = std::get<Error>(b);
        return x->code == y.code && x->message == y.message;
    }
    return std::get<OptionAck>(a).options == std::get<OptionAck>(b).options;
}

// The limits and the known size come from the input's length, so they vary from run to run. For
// example, 4098 gives max_block_size 1024 + 2 = 1026 and max_window_size 1 + 2 = 3, and since 4098
// % 3 == 0 the size is unknown.
void CheckNegotiation(const Request& request, std::size_t file_size) {
    ServerLimits limits;
    limits.max_block_size = 1024 + static_cast<std::uint32_t>(file_size % 4096);
    limits.max_window_size = 1 + static_cast<std::uint32_t>(file_size % 64);
    const TransferSettings defaults;
    // With no known size, any acknowledged tsize fails the check further down.
    const auto size = file_size % 3 == 0 ? std::nullopt : std::optional<std::uint64_t>(file_size);
    const auto result = NegotiateOptions(request.options, defaults, limits, size);
    const auto& settings = result.settings;
    Check(settings.block_size >= kMinBlockSize && settings.block_size <= limits.max_block_size);
    Check(settings.window_size >= 1 && settings.window_size <= limits.max_window_size);
    Check(settings.timeout >= std::chrono::seconds(1) &&
          settings.timeout <= std::chrono::seconds(255));
    // Retries are not negotiable, so whatever the options ask for, the default must survive.
    Check(settings.max_retries == defaults.max_retries);
    std::vector<std::string> answered;
    for (const auto& option : result.acknowledged) {
        const std::string name = Lower(option.name);
        // Names are lowered first, so acknowledging both "BLKSIZE" and "blksize" counts as a
        // duplicate.
        Check(std::ranges::find(answered, name) == answered.end());  // each at most once
        answered.push_back(name);
        // This matches the exact spelling, so an acknowledged option must keep the name as the
        // client wrote it.
        Check(std::ranges::any_of(request.options,
                                  [&](const Option& asked) { return asked.name == option.name; }));
        if (name == "tsize") Check(size && option.value == std::to_string(*size));
    }
    // The acknowledgement itself must encode into a well-formed packet.
    const auto encoded = EncodeOptionAck(result.acknowledged);
    const auto decoded = DecodePacket(encoded);
    // An empty acknowledgement list is exempt, since no OACK is sent for it.
    Check(result.acknowledged.empty() || (decoded && std::holds_alternative<OptionAck>(*decoded)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto packet = DecodePacket(bytes);
    // Every ErrorCode value, including ones with no named enumerator, must map to non-empty text.
    Check(!ErrorText(static_cast<ErrorCode>(size)).empty());
    if (!packet) return 0;
    // encoded must outlive again, whose DATA payload may view its bytes.
    const auto encoded = Encode(*packet);  // a decoded DATA points into it
    const auto again = DecodePacket(encoded);
    Check(again.has_value() && Same(*packet, *again));
    // Only requests carry options; the input's length serves as the file size.
    if (const auto* request = std::get_if<Request>(&*packet)) CheckNegotiation(*request, size);
    return 0;
}
