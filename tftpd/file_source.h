// A ByteSource over an open file descriptor, read front to back in chunks
// of 64 KiB, so that small blocks do not cost a read() each.
#pragma once

#include <vector>

#include "common/unique_fd.h"
#include "tftp/tftp_transfer.h"

namespace kx::tftpd {

class FileSource : public tftp::ByteSource {
  public:
    // Takes fd over.
    explicit FileSource(int fd) : fd_(fd) {}
    std::optional<std::size_t> Read(std::span<std::uint8_t> out) override;

  private:
    bool Refill();

    UniqueFd fd_;
    std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(std::size_t{64} * 1024);
    std::size_t at_ = 0;
    std::size_t end_ = 0;
    bool ended_ = false;
};

}  // namespace kx::tftpd
