// A router's boot loader played on a pseudo-terminal, one step at a time, so
// that several units run at once in a test's one thread.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tests/console/console_test_support.h"

namespace kx::test {

inline const char* const kPlayedBanner =
    "\r\n3: System Boot system code via Flash.\r\n## Booting image at bc050000 ...\r\n";

struct PlayedExchange {
    std::string console;  // what the boot loader prints
    std::string reply;    // what the station must answer
};

inline std::vector<PlayedExchange> PlayedDialogue(const std::string& wan, const std::string& sn) {
    return {
        {"\r\nPlease choose the operation: \r\n", "9"},
        {"\r\nYou choosed 9\r\nAre you sure?(Y/N)", "y"},
        {"\r\nInput device IP:(10.10.10.123) ", "\r"},
        {"\r\nInput server IP:(10.10.10.3) ", "\r"},
        {"\r\nInput Uboot filename:(uboot.bin) ", "zxrouter.img\r"},
        {"\r\nDone!\r\nPlease choose the operation: \r\n", "4"},
        {"\r\nYou choosed 4\r\nMT7628 # ", "setmac " + wan + " \"" + sn + "\" 61803398\r"},
        {"\r\nMT7628 # ", "spi erase 0x30000 10000\r"},
        {"\r\nErasing...\r\nMT7628 # ", "reset\r"},
        {"\r\nU-Boot 1.1.3\r\nPlease choose the operation: \r\n", "2"},
        {"\r\nYou choosed 2\r\nAre you sure?(Y/N)", "y"},
        {"\r\nInput device IP:(10.10.10.123) ", "\r"},
        {"\r\nInput server IP:(10.10.10.3) ", "\r"},
        {"\r\nInput Linux Kernel filename:(root_uImage) ", "firmware.img\r"},
    };
}

// One unit's boot loader: each Poll prints the next prompt once the last
// reply came, and the banner after the last.
class UnitPlayer {
  public:
    UnitPlayer(PseudoTerminal& pty, const std::string& wan, const std::string& sn)
        : pty_(pty), dialogue_(PlayedDialogue(wan, sn)) {}

    // Stops after `rows` replies (a unit that hangs there).
    void StopAfter(std::size_t rows) { stop_after_ = rows; }

    // True once the banner went out, or the unit stopped.
    bool Poll() {
        if (done_) return true;
        if (!printed_) {
            if (row_ == dialogue_.size()) {
                pty_.Write(kPlayedBanner);
                done_ = true;
                return true;
            }
            pty_.Write(dialogue_[row_].console);
            printed_ = true;
        }
        got_ += pty_.ReadFor(std::chrono::milliseconds(0));
        const std::string& want = dialogue_[row_].reply;
        if (got_.size() < want.size()) return false;
        if (got_ != want) wrong_ = "row " + std::to_string(row_) + ": sent '" + got_ + "'";
        got_.clear();
        printed_ = false;
        ++row_;
        if (row_ == stop_after_) done_ = true;
        return done_;
    }

    std::size_t Row() const { return row_; }
    const std::string& Wrong() const { return wrong_; }
    const std::string& SetmacSent() const { return dialogue_[6].reply; }

  private:
    PseudoTerminal& pty_;
    std::vector<PlayedExchange> dialogue_;
    std::size_t row_ = 0;
    std::size_t stop_after_ = 0;  // 0: plays to the banner
    bool printed_ = false;
    bool done_ = false;
    std::string got_;
    std::string wrong_;
};

}  // namespace kx::test
