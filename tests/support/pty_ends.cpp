#include "tests/support/pty_ends.h"

#include <array>
#include <stdexcept>

#include "common/fd_io.h"

namespace kx::test {

namespace {

PtyPair OpenOrThrow() {
    SystemError failure;
    auto pair = OpenPtyPair(&failure);
    if (!pair) throw std::runtime_error(failure.Text());
    return std::move(*pair);
}

}  // namespace

PtyEnds::PtyEnds() : pair_(OpenOrThrow()) {}

void PtyEnds::Write(const std::string& bytes) const {
    if (!WriteAll(Master(), bytes.data(), bytes.size())) {
        throw std::runtime_error("write to the pseudo-terminal's master failed");
    }
}

std::string PtyEnds::Read(std::size_t count, std::chrono::milliseconds quiet) const {
    std::string bytes;
    std::array<char, 4096> buffer{};
    while (bytes.size() < count) {
        pollfd fd{Master(), POLLIN, 0};
        if (PollRetry(&fd, 1, static_cast<int>(quiet.count())) <= 0) break;
        const ssize_t got = ReadRetry(Master(), buffer.data(), buffer.size());
        if (got <= 0) break;
        bytes.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return bytes;
}

std::string PtyEnds::ReadAvailable() const {
    std::string bytes;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t got = ReadRetry(Master(), buffer.data(), buffer.size());
        if (got <= 0) return bytes;
        bytes.append(buffer.data(), static_cast<std::size_t>(got));
    }
}

}  // namespace kx::test
