// The boot loader of a KX-R818 V2 unit, as a pure state machine.
//
// Bytes typed on the console go in through Feed(); what the unit prints, the
// pauses it takes, the files it fetches and the events worth recording come
// out as Steps (sim_step.h), which the driver carries out in order. Nothing
// here touches a terminal, a socket or a clock, so tables of inputs and
// expected steps test it directly.
//
// States and what moves them:
//   Off        PowerOn() prints the banner and the menu.
//   Menu       one key, echoed, no Enter: 1, 2, 9 (TFTP loads), 3 (boot from
//              flash), 4 (command line), 7 (serial load, not wired here).
//   Confirm    "Are you sure?(Y/N)": y goes on, n goes back to the menu.
//   DeviceIp, ServerIp, FileName
//              a line each; an empty line keeps the default shown; Ctrl-C
//              goes back to the menu.
//   Fetching   waits for FetchDone(). Bytes typed meanwhile wait in a queue,
//              as they would in the UART, and are read afterwards.
//   Cli        "MT7628 # " command line: help, setmac, spi erase, reset,
//              printenv, version, bootm; anything else is unknown.
//   Booted     a kernel runs; input is recorded and otherwise ignored.
// A boot-loader write ends in a reset (banner and menu again); a firmware
// write ends in "## Booting image at bc050000 ..." and the kernel's lines.
//
// The pieces: input_parsers.h reads what is typed, flash_model.h keeps what
// the flash holds and boot_texts.h every text printed. The state machine is
// boot_loader.cpp (power, menu, questions, line entry), boot_images.cpp (loads,
// flash writes, resets and boots) and boot_commands.cpp (the command line).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/flash_model.h"
#include "sim/sim_step.h"

namespace kx::sim {

struct BootLoaderSettings {
    std::string device_ip = "10.10.10.123";  // shown as the default device address
    std::string server_ip = "127.0.0.1";     // shown as the default server address
};

class BootLoader {
  public:
    enum class State {
        kOff,
        kMenu,
        kConfirm,
        kDeviceIp,
        kServerIp,
        kFileName,
        kFetching,
        kCli,
        kBooted
    };

    explicit BootLoader(BootLoaderSettings settings);

    State state() const { return state_; }
    static std::string_view StateName(State state);

    // Power applied: a fresh unit (defaults restored), banner, menu.
    Steps PowerOn();
    // Power removed: everything stops, queued input is lost.
    Steps PowerOff();
    // Bytes received on the console.
    Steps Feed(std::string_view bytes);
    // The outcome of the Fetch step last emitted. Ignored unless Fetching.
    Steps FetchDone(const FetchResult& result);

  private:
    // Delays at real speed, in milliseconds.
    static constexpr int kPowerOnMs = 400;      // DRAM set-up before the banner
    static constexpr int kMenuMs = 300;         // PHY reset before the menu
    static constexpr int kResetMs = 600;        // CPU reset to the banner
    static constexpr int kEraseBlockMs = 150;   // one 64 KiB block erased
    static constexpr int kWriteBlockMs = 180;   // one 64 KiB block programmed
    static constexpr int kUncompressMs = 1500;  // the kernel unpacked
    static constexpr int kKernelStartMs = 500;
    // Where the firmware in flash and an image loaded to RAM are booted from.
    static constexpr std::string_view kFlashImageAddress = "bc050000";
    static constexpr std::string_view kRamImageAddress = "80a00000";

    enum class Operation { kLoadToRam, kFlashFirmware, kFlashBootLoader };

    void FeedByte(char byte, Steps& out);
    void FeedMenu(char byte, Steps& out);
    void FeedConfirm(char byte, Steps& out);
    void FeedLine(char byte, Steps& out);
    void LineDone(Steps& out);
    void RecordInput(Steps& out, std::string_view text, std::string_view end) const;
    void FlushIgnored(Steps& out);

    void AskDeviceIp(Steps& out);
    void ShowMenu(Steps& out);
    void Reset(std::string_view cause, Steps& out);
    void Boot(std::string_view source, std::string_view address, Steps& out);
    void FlashWrite(ImageKind kind, const FetchResult& result, Steps& out);
    // One mark and one pause per 64 KiB block of an erase or a write.
    static void BlockProgress(std::uint64_t bytes, int ms_per_block, Steps& out);

    void RunCommand(const std::string& line, Steps& out);
    void CommandSetmac(const std::string& line, const std::vector<std::string>& args, Steps& out);
    void CommandSpi(const std::vector<std::string>& args, Steps& out);

    BootLoaderSettings settings_;
    State state_ = State::kOff;
    Operation operation_ = Operation::kFlashBootLoader;
    std::string device_ip_;
    std::string server_ip_;
    std::string uboot_file_;
    std::string kernel_file_;
    std::string line_;          // the line being typed
    bool last_was_cr_ = false;  // a '\n' right after '\r' ends no second line
    std::string queued_;        // typed while Fetching
    std::string ignored_;       // bytes that did nothing, recorded in one event

    FlashModel flash_;  // what this power-on did to the flash
};

}  // namespace kx::sim
