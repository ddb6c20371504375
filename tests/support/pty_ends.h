// A pseudo-terminal for tests: the program under test opens the slave by
// name, the test plays the far end (a router, a unit) at the master. The
// test keeps its own slave descriptor so that the pair lives until it ends.
#pragma once

#include <chrono>
#include <string>

#include "common/pty_pair.h"

namespace kx::test {

class PtyEnds {
  public:
    // Throws std::runtime_error when no pair can be opened.
    PtyEnds();
    PtyEnds(const PtyEnds&) = delete;
    PtyEnds& operator=(const PtyEnds&) = delete;

    [[nodiscard]] const std::string& SlaveName() const { return pair_.slave_name; }
    [[nodiscard]] int Slave() const { return pair_.slave.Get(); }
    [[nodiscard]] int Master() const { return pair_.master.Get(); }

    // Writes all of bytes at the master.
    void Write(const std::string& bytes) const;
    // Reads until count bytes came or nothing came for quiet.
    [[nodiscard]] std::string Read(
        std::size_t count, std::chrono::milliseconds quiet = std::chrono::seconds(20)) const;
    // Whatever the master holds now, without waiting.
    [[nodiscard]] std::string ReadAvailable() const;
    // The far end goes away: the slave side sees a hang-up.
    void CloseMaster() { pair_.master.Reset(); }

  private:
    PtyPair pair_;
};

}  // namespace kx::test
