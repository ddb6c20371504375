/*
 * DecodePacket reads a datagram's big-endian opcode and parses the rest into the matching Packet
 * alternative, returning nothing for a short, malformed or unknown packet. The Encode functions
 * build the same wire layout for each kind. Requests and option acknowledgements share the helpers
 * for NUL-terminated strings, and ErrorText gives each error code its default message.
 */
#include "tftp/tftp_packet.h"

#include <algorithm>

namespace kx::tftp {
namespace {

// Big-endian: bytes 0x00 0x05 give 5. The caller makes sure there are at least two bytes.
std::uint16_t ReadU16(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

void AppendU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

void AppendString(std::vector<std::uint8_t>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

// Splits a run of NUL-terminated strings; nothing when the last one lacks
// its terminator.
std::optional<std::vector<std::string>> SplitStrings(std::span<const std::uint8_t> bytes) {
    // Empty input gives an empty list, and "a\0\0" gives "a" and an empty string.
    std::vector<std::string> strings;
    auto at = bytes.begin();
    while (at != bytes.end()) {
        auto end = std::find(at, bytes.end(), std::uint8_t{0});
        if (end == bytes.end()) return std::nullopt;
        strings.emplace_back(at, end);
        at = end + 1;
    }
    return strings;
}

std::optional<std::vector<Option>> PairOptions(const std::vector<std::string>& strings,
                                               std::size_t first) {
    // The strings from first onward must come in name and value pairs. An empty name fails, while
    // an empty value is allowed.
    if ((strings.size() - first) % 2 != 0) return std::nullopt;
    std::vector<Option> options;
    for (std::size_t i = first; i < strings.size(); i += 2) {
        if (strings[i].empty()) return std::nullopt;
        options.push_back({strings[i], strings[i + 1]});
    }
    return options;
}

// The filename and the mode must both be present and not empty. For example,
// "f\0octet\0blksize\01024\0" gives file f, mode octet and the option blksize = 1024.
std::optional<Packet> DecodeRequest(Opcode opcode, std::span<const std::uint8_t> body) {
    auto strings = SplitStrings(body);
    if (!strings || strings->size() < 2) return std::nullopt;
    if ((*strings)[0].empty() || (*strings)[1].empty()) return std::nullopt;
    auto options = PairOptions(*strings, 2);
    if (!options) return std::nullopt;
    return Request{opcode, (*strings)[0], (*strings)[1], std::move(*options)};
}

}  // namespace

std::optional<Packet> DecodePacket(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 2) return std::nullopt;
    const auto opcode = static_cast<Opcode>(ReadU16(bytes));
    const auto body = bytes.subspan(2);
    switch (opcode) {
        case Opcode::kReadRequest:
        case Opcode::kWriteRequest:
            // Any opcode that matches no case falls out of the switch and gives nothing.
            return DecodeRequest(opcode, body);
        case Opcode::kData:
            if (body.size() < 2) return std::nullopt;
            return Data{ReadU16(body), body.subspan(2)};
        case Opcode::kAck:
            // An acknowledgement is exactly the block number, with no trailing bytes.
            if (body.size() != 2) return std::nullopt;
            return Ack{ReadU16(body)};
        case Opcode::kError: {
            // The body needs the 2-byte code and at least the message's terminating NUL.
            if (body.size() < 3 || body.back() != 0) return std::nullopt;
            // This drops the code and the final NUL. For example, the body 00 01 'x' 00 leaves the
            // text "x".
            auto text = body.subspan(2, body.size() - 3);
            // Some clients pad the message; keep the text up to the first NUL.
            auto end = std::find(text.begin(), text.end(), std::uint8_t{0});
            return Error{static_cast<ErrorCode>(ReadU16(body)), std::string(text.begin(), end)};
        }
        case Opcode::kOptionAck: {
            auto strings = SplitStrings(body);
            // An empty body decodes to an acknowledgement with no options.
            if (!strings) return std::nullopt;
            auto options = PairOptions(*strings, 0);
            if (!options) return std::nullopt;
            return OptionAck{std::move(*options)};
        }
    }
    return std::nullopt;
}

// The bytes come out in the layout DecodeRequest reads: the opcode, then the filename, the mode,
// and each name and value, each with its NUL.
std::vector<std::uint8_t> EncodeRequest(Opcode opcode, std::string_view filename,
                                        std::string_view mode, const std::vector<Option>& options) {
    std::vector<std::uint8_t> out;
    AppendU16(out, static_cast<std::uint16_t>(opcode));
    AppendString(out, filename);
    AppendString(out, mode);
    for (const auto& option : options) {
        AppendString(out, option.name);
        AppendString(out, option.value);
    }
    return out;
}

// The 4-byte header is written into the caller's buffer, so the payload can be placed right after
// it without a copy. The opcode's high byte is written as 0, so the opcode must fit in one byte.
void WriteDataHeader(std::uint16_t block, std::span<std::uint8_t, kHeaderSize> out) {
    out[0] = 0;
    out[1] = static_cast<std::uint8_t>(Opcode::kData);
    out[2] = static_cast<std::uint8_t>(block >> 8);
    out[3] = static_cast<std::uint8_t>(block & 0xFF);
}

std::vector<std::uint8_t> EncodeData(std::uint16_t block, std::span<const std::uint8_t> payload) {
    // An empty payload gives a bare 4-byte data packet.
    std::vector<std::uint8_t> out(kHeaderSize + payload.size());
    WriteDataHeader(block, std::span<std::uint8_t, kHeaderSize>(out.data(), kHeaderSize));
    std::copy(payload.begin(), payload.end(), out.begin() + kHeaderSize);
    return out;
}

std::vector<std::uint8_t> EncodeAck(std::uint16_t block) {
    std::vector<std::uint8_t> out;
    AppendU16(out, static_cast<std::uint16_t>(Opcode::kAck));
    AppendU16(out, block);
    return out;
}

std::vector<std::uint8_t> EncodeError(ErrorCode code, std::string_view message) {
    std::vector<std::uint8_t> out;
    AppendU16(out, static_cast<std::uint16_t>(Opcode::kError));
    AppendU16(out, static_cast<std::uint16_t>(code));
    AppendString(out, message);
    return out;
}

// The message is the code's default text from ErrorText.
std::vector<std::uint8_t> EncodeError(ErrorCode code) {
    return EncodeError(code, ErrorText(code));
}

// With no options the packet is only the opcode.
std::vector<std::uint8_t> EncodeOptionAck(const std::vector<Option>& options) {
    std::vector<std::uint8_t> out;
    AppendU16(out, static_cast<std::uint16_t>(Opcode::kOptionAck));
    for (const auto& option : options) {
        AppendString(out, option.name);
        AppendString(out, option.value);
    }
    return out;
}

std::string_view ErrorText(ErrorCode code) {
    switch (code) {
        case ErrorCode::kNotDefined:
            return "Not defined";
        case ErrorCode::kFileNotFound:
            return "File not found";
        case ErrorCode::kAccessViolation:
            return "Access violation";
        case ErrorCode::kDiskFull:
            return "Disk full or allocation exceeded";
        case ErrorCode::kIllegalOperation:
            return "Illegal TFTP operation";
        case ErrorCode::kUnknownTransferId:
            return "Unknown transfer ID";
        case ErrorCode::kFileExists:
            return "File already exists";
        case ErrorCode::kNoSuchUser:
            return "No such user";
        case ErrorCode::kOptionRefused:
            return "Option negotiation failed";
    }
    // This is reached by a code outside the enumerators, such as one cast from a received packet.
    return "Not defined";
}

}  // namespace kx::tftp
