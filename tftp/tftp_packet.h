// TFTP packets (RFC 1350, with the option extension of RFC 2347): decoding of
// every packet kind and encoding of the ones a server and a test client send.
// Pure code: bytes in, bytes out, no sockets.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kx::tftp {

enum class Opcode : std::uint16_t {
    kReadRequest = 1,
    kWriteRequest = 2,
    kData = 3,
    kAck = 4,
    kError = 5,
    kOptionAck = 6,
};

enum class ErrorCode : std::uint16_t {
    kNotDefined = 0,
    kFileNotFound = 1,
    kAccessViolation = 2,
    kDiskFull = 3,
    kIllegalOperation = 4,
    kUnknownTransferId = 5,
    kFileExists = 6,
    kNoSuchUser = 7,
    kOptionRefused = 8,
};

inline constexpr std::size_t kHeaderSize = 4;  // opcode and block number of DATA
inline constexpr std::size_t kDefaultBlockSize = 512;

struct Option {
    std::string name;
    std::string value;
    bool operator==(const Option&) const = default;
};

struct Request {
    Opcode opcode = Opcode::kReadRequest;  // read or write request
    std::string filename;
    std::string mode;
    std::vector<Option> options;
};

struct Data {
    std::uint16_t block = 0;
    std::span<const std::uint8_t> payload;  // points into the decoded bytes
};

struct Ack {
    std::uint16_t block = 0;
};

struct Error {
    ErrorCode code = ErrorCode::kNotDefined;
    std::string message;
};

struct OptionAck {
    std::vector<Option> options;
};

using Packet = std::variant<Request, Data, Ack, Error, OptionAck>;

// Decodes one datagram; nothing when it is not a well-formed TFTP packet.
std::optional<Packet> DecodePacket(std::span<const std::uint8_t> bytes);

std::vector<std::uint8_t> EncodeRequest(Opcode opcode, std::string_view filename,
                                        std::string_view mode,
                                        const std::vector<Option>& options = {});
std::vector<std::uint8_t> EncodeData(std::uint16_t block, std::span<const std::uint8_t> payload);
std::vector<std::uint8_t> EncodeAck(std::uint16_t block);
std::vector<std::uint8_t> EncodeError(ErrorCode code, std::string_view message);
// An error packet with the usual text for its code.
std::vector<std::uint8_t> EncodeError(ErrorCode code);
std::vector<std::uint8_t> EncodeOptionAck(const std::vector<Option>& options);

// Writes the DATA header for block into the first kHeaderSize bytes of out.
void WriteDataHeader(std::uint16_t block, std::span<std::uint8_t, kHeaderSize> out);

// "File not found", "Access violation"... as RFC 1350 names them.
std::string_view ErrorText(ErrorCode code);

}  // namespace kx::tftp
