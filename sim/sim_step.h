// What the simulated boot loader asks its driver to do.
//
// The boot loader itself (boot_loader.h) is pure: it turns received bytes into
// a list of steps. The driver (sim_runner.h) carries the steps out in order:
// it prints text on the console, waits, fetches files by TFTP and records
// events. Prompts are steps of their own so that faults (faults.h) can split,
// drop or surround them without the boot loader knowing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sim_event.h"

namespace kx::sim {

// The texts the station waits for, each with the name used on the command
// line (--split-prompt menu) and in the record.
enum class PromptId {
    kMenu,
    kConfirm,
    kDeviceIp,
    kServerIp,
    kUbootFile,
    kKernelFile,
    kCli,
    kBootBanner
};

std::string_view PromptName(PromptId id);
// The part of the prompt a station matches on ("Please choose the operation").
std::string_view PromptKey(PromptId id);
std::optional<PromptId> PromptFromName(std::string_view name);

// The two images a unit takes: the boot loader (menu 9) and the firmware
// (menus 2 and 1).
enum class ImageKind { kBootLoader, kFirmware };
std::string_view ImageName(ImageKind kind);  // "uboot" or "firmware"

struct FetchRequest {
    ImageKind kind = ImageKind::kBootLoader;
    std::string server_ip;
    std::string file_name;
};

struct FetchResult {
    enum class Outcome {
        kOk,           // the whole file arrived
        kServerError,  // the server answered with a TFTP error packet
        kNoAnswer,     // timeouts, refused or unreachable: the server never delivered
        kTooLarge,     // more bytes than the unit's RAM takes
    };
    Outcome outcome = Outcome::kOk;
    int tftp_code = 0;    // ServerError: the TFTP error code
    std::string message;  // what went wrong, for the record
    std::uint64_t size = 0;
    std::uint32_t crc32 = 0;  // zlib's CRC-32 of the bytes received
};

struct Step {
    enum class Kind {
        kWrite,   // print text
        kPrompt,  // print text holding PromptKey(prompt)
        kPause,   // wait pause_ms; at real speed unless fixed, else the driver scales it
        kFetch,   // fetch a file; the driver then calls BootLoader::FetchDone
        kRecord,  // record event
    };
    Kind kind = Kind::kWrite;
    std::string text;
    PromptId prompt = PromptId::kMenu;
    int pause_ms = 0;
    bool fixed = false;  // Pause: not scaled (a gap the station must see as silence)
    FetchRequest fetch;
    Event event;

    static Step Write(std::string_view text);
    static Step Prompt(PromptId id, std::string text);
    static Step Pause(int ms);
    static Step FixedPause(int ms);
    static Step Fetch(FetchRequest request);
    static Step Record(Event event);
};

using Steps = std::vector<Step>;

}  // namespace kx::sim
