// A ByteSource over an open file descriptor, read front to back.
#pragma once

#include "tftp_transfer.h"

namespace kx::tftpd {

class FileSource : public tftp::ByteSource {
  public:
    explicit FileSource(int fd) : fd_(fd) {}
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    ~FileSource() override;
    std::optional<std::size_t> Read(std::span<std::uint8_t> out) override;

  private:
    int fd_;
};

}  // namespace kx::tftpd
