// Netascii encoding of a byte source (RFC 1350 with RFC 764's line ends): a
// line feed goes out as CR LF and a lone carriage return as CR NUL, so that a
// netascii client that turns CR LF back into its own line end and drops the
// NUL after a CR gets the file's bytes back.
#pragma once

#include <array>
#include <memory>

#include "tftp/tftp_transfer.h"

namespace kx::tftp {

class NetasciiSource : public ByteSource {
  public:
    explicit NetasciiSource(std::unique_ptr<ByteSource> raw) : raw_(std::move(raw)) {}
    std::optional<std::size_t> Read(std::span<std::uint8_t> out) override;

  private:
    std::unique_ptr<ByteSource> raw_;
    std::array<std::uint8_t, 8192> input_{};
    std::size_t input_at_ = 0;
    std::size_t input_end_ = 0;
    bool raw_ended_ = false;
    // The second byte of a pair that did not fit into the last read.
    std::optional<std::uint8_t> pending_;
};

}  // namespace kx::tftp
