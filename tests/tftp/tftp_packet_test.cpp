/*
 * Tests TFTP packet decoding and encoding. Requests with options are parsed into their fields,
 * malformed datagrams are refused, and each encoder's output is checked byte for byte or
 * round-tripped through DecodePacket. Datagrams are written as std::string literals with the s
 * suffix so embedded NUL bytes are kept.
 */
#include "tftp/tftp_packet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kx::tftp {
namespace {

using namespace std::string_literals;

using Bytes = std::vector<std::uint8_t>;

// B copies each char of the text into a byte. Embedded NULs survive only when the view comes from
// a std::string, as every caller here passes.
Bytes B(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

TEST(TftpPacketTest, DecodesRequestsWithOptions) {
    // The three-digit octal escape \000 ends each NUL before an option value that starts with a
    // digit. Without it, "\01468" would read as \014 followed by "68".
    auto packet = DecodePacket(B("\0\1boot.img\0octet\0blksize\0001468\0tsize\0000\0"s));
    ASSERT_TRUE(packet);
    const auto& request = std::get<Request>(*packet);
    EXPECT_EQ(request.opcode, Opcode::kReadRequest);
    EXPECT_EQ(request.filename, "boot.img");
    EXPECT_EQ(request.mode, "octet");
    EXPECT_EQ(request.options, (std::vector<Option>{{"blksize", "1468"}, {"tsize", "0"}}));

    packet = DecodePacket(B("\0\2up\0netascii\0"s));
    ASSERT_TRUE(packet);
    EXPECT_EQ(std::get<Request>(*packet).opcode, Opcode::kWriteRequest);
}

TEST(TftpPacketTest, RefusesMalformedDatagrams) {
    const std::vector<std::string> malformed = {
        ""s,
        "\0"s,
        "\0\1file"s,                    // name not terminated
        "\0\1file\0"s,                  // no mode
        "\0\1\0octet\0"s,               // empty name
        "\0\1f\0octet\0blksize\0"s,     // option without value
        "\0\1f\0octet\0blksize\0512"s,  // value not terminated
        "\0\4\0"s,                      // short ACK
        "\0\4\0\1\0"s,                  // long ACK
        "\0\5\0\1oops"s,                // error text not terminated
        "\0\3\0"s,                      // DATA without block number
        "\0\7\0\1"s,                    // unknown opcode
        "\0\6blksize\0"s,               // OACK option without value
    };
    for (const auto& datagram : malformed) {
        // Printing the bytes shows which malformed case slipped through.
        EXPECT_FALSE(DecodePacket(B(datagram))) << testing::PrintToString(B(datagram));
    }
}

TEST(TftpPacketTest, EncodesAndDecodesEachKind) {
    const Bytes payload = {1, 2, 3};
    const Bytes encoded = EncodeData(0xABCD, payload);  // the decoded payload points into it
    auto data = DecodePacket(encoded);
    ASSERT_TRUE(data);
    EXPECT_EQ(std::get<Data>(*data).block, 0xABCD);
    EXPECT_EQ(Bytes(std::get<Data>(*data).payload.begin(), std::get<Data>(*data).payload.end()),
              payload);

    // An ACK is opcode 4 and then the block number big-endian, so 0x0102 becomes the bytes 1, 2.
    EXPECT_EQ(EncodeAck(0x0102), (Bytes{0, 4, 1, 2}));
    // An ERROR is opcode 5, the two-byte code and a default message for that code, ending in a
    // NUL.
    EXPECT_EQ(EncodeError(ErrorCode::kAccessViolation), B("\0\5\0\2Access violation\0"s));
    EXPECT_EQ(EncodeError(ErrorCode::kFileNotFound), B("\0\5\0\1File not found\0"s));
    EXPECT_EQ(EncodeOptionAck({{"blksize", "1024"}}), B("\0\6blksize\0001024\0"s));

    // The round trip checks that decoding recovers both the code and its default text.
    auto error = DecodePacket(EncodeError(ErrorCode::kIllegalOperation));
    ASSERT_TRUE(error);
    EXPECT_EQ(std::get<Error>(*error).code, ErrorCode::kIllegalOperation);
    EXPECT_EQ(std::get<Error>(*error).message, "Illegal TFTP operation");
}

}  // namespace
}  // namespace kx::tftp
