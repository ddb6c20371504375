/*
 * Simulates a unit's serial boot loader as a state machine driven by console bytes: Feed hands
 * each byte to the handler for the current state, and every handler answers by appending Steps
 * (text, prompts, pauses, recorded events, fetch requests) for the caller to play out. The menu
 * leads through a confirmation and the device IP, server IP and file-name prompts into Fetching;
 * the caller must then report the transfer through FetchDone, which writes flash, boots or returns
 * to the menu, and replays input queued during the fetch. A simulated flash remembers erasures and
 * writes, so erasing the boot loader area makes the next reset go silent and erasing the firmware
 * area makes flash boots fail. Bytes a state does not accept are gathered and recorded as one
 * ignored event.
 */
#include "boot_loader.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>

#include "boot_texts.h"

namespace kxsim {
namespace {

// Delays at real speed, in milliseconds.
constexpr int kPowerOnMs = 400;      // DRAM set-up before the banner
constexpr int kMenuMs = 300;         // PHY reset before the menu
constexpr int kResetMs = 600;        // CPU reset to the banner
constexpr int kEraseBlockMs = 150;   // one 64 KiB block erased
constexpr int kWriteBlockMs = 180;   // one 64 KiB block programmed
constexpr int kUncompressMs = 1500;  // the kernel unpacked
// Pause between the starting-kernel line and the kernel's own lines.
constexpr int kKernelStartMs = 500;

constexpr std::size_t kMaxLine = 256;      // U-Boot's console buffer
constexpr std::size_t kMaxFileName = 128;  // U-Boot's bootfile limit
// Data size shown when booting flash firmware that was not written by the simulation.
constexpr std::uint64_t kFactoryFirmwareSize = 3801088;

constexpr char kCtrlC = 0x03;

// Lowercase hex without prefix or padding, e.g. 65536 gives "10000".
std::string Hex(std::uint64_t value) {
    std::array<char, 24> text{};
    std::snprintf(text.data(), text.size(), "%llx", static_cast<unsigned long long>(value));
    return text.data();
}

// Always eight digits, zero-padded, e.g. 0x1a gives "0000001a".
std::string Crc32Hex(std::uint32_t crc) {
    std::array<char, 12> text{};
    std::snprintf(text.data(), text.size(), "%08x", static_cast<unsigned>(crc));
    return text.data();
}

// Accepts hex digits with an optional 0x or 0X prefix and rejects anything else or an overflow:
// "0x10000" and "10000" both give 65536, while "0x" alone, "" and "12g" fail.
bool ParseHex(std::string_view text, std::uint64_t& value) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    if (text.empty()) return false;
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, 16);
    return ec == std::errc() && ptr == end;
}

// Names of the flash areas that [offset, offset + length) touches.
std::string RegionsTouched(std::uint64_t offset, std::uint64_t length) {
    struct Region {
        std::uint64_t begin, end;
        const char* name;
    };
    static constexpr std::array<Region, 4> kRegions = {{
        {0, kBootLoaderMax, "u-boot"},
        {kBootLoaderMax, kFactoryOffset, "u-boot-env"},
        {kFactoryOffset, kFirmwareOffset, "factory"},
        {kFirmwareOffset, kFlashSize, "firmware"},
    }};
    std::string names;
    for (const auto& region : kRegions) {
        // Half-open overlap test: a range ending exactly where a region begins does not touch it,
        // and several touched regions come out comma-separated in flash order.
        if (offset < region.end && offset + length > region.begin) {
            if (!names.empty()) names += ',';
            names += region.name;
        }
    }
    return names;
}

Steps BlockProgress(std::uint64_t bytes, int ms_per_block) {
    Steps steps;
    // Blocks are rounded up, so kEraseBlock + 1 bytes give two dots and two pauses, and 0 bytes
    // give none.
    const std::uint64_t blocks = (bytes + kEraseBlock - 1) / kEraseBlock;
    for (std::uint64_t i = 0; i < blocks; ++i) {
        steps.push_back(Step::Write("."));
        steps.push_back(Step::Pause(ms_per_block));
    }
    return steps;
}

void Append(Steps& out, Steps more) {
    for (auto& step : more) out.push_back(std::move(step));
}

}  // namespace

// Splits on spaces and tabs outside double quotes; quotes are dropped and only toggle quoting, so
// setmac a "b c" 1 gives the four words setmac, a, b c and 1, a bare "" gives one empty word, and
// an unclosed quote runs to the end of the line.
std::vector<std::string> SplitCommandLine(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    bool quoted = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            in_word = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) words.push_back(word);
    return words;
}

bool IsMacAddress(std::string_view text) {
    // Exactly six pairs of hex digits joined by colons, e.g. "00:1A:2b:33:44:55"; other separators
    // or single-digit pairs fail.
    if (text.size() != 17) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i % 3 == 2) {
            if (c != ':') return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

bool IsIpv4Address(std::string_view text) {
    int parts = 0;
    while (true) {
        int value = 0;
        const auto* end = text.data() + text.size();
        auto [ptr, ec] = std::from_chars(text.data(), end, value);
        const auto digits = static_cast<std::size_t>(ptr - text.data());
        if (ec != std::errc() || digits == 0 || digits > 3 || value > 255 || text[0] == '+')
            return false;
        ++parts;
        text.remove_prefix(digits);
        if (text.empty()) return parts == 4;
        if (text[0] != '.' || parts == 4) return false;
        text.remove_prefix(1);
    }
}

BootLoader::BootLoader(BootLoaderSettings settings) : settings_(std::move(settings)) {}

// The final return only runs for a value outside the enumerators.
std::string_view BootLoader::StateName(State state) {
    switch (state) {
        case State::Off:
            return "off";
        case State::Menu:
            return "menu";
        case State::Confirm:
            return "confirm";
        case State::DeviceIp:
            return "device-ip";
        case State::ServerIp:
            return "server-ip";
        case State::FileName:
            return "file-name";
        case State::Fetching:
            return "fetching";
        case State::Cli:
            return "cli";
        case State::Booted:
            return "booted";
    }
    return "off";
}

// Starts the unit afresh: addresses and file names return to the settings and defaults, pending
// input is dropped, flash_ becomes a default Flash, and the menu follows the banner after the
// power-on and menu pauses.
Steps BootLoader::PowerOn() {
    device_ip_ = settings_.device_ip;
    server_ip_ = settings_.server_ip;
    uboot_file_ = "uboot.bin";
    kernel_file_ = "root_uImage";
    line_.clear();
    queued_.clear();
    ignored_.clear();
    last_was_cr_ = false;
    flash_ = Flash{};
    Steps out;
    out.push_back(Step::Record(Event{"power_on", {}}));
    out.push_back(Step::Pause(kPowerOnMs));
    out.push_back(Step::Write(BannerText()));
    out.push_back(Step::Pause(kMenuMs));
    ShowMenu(out);
    return out;
}

// Records power_off only if the unit was on; input queued during a fetch is discarded, so a later
// FetchDone finds state Off and does nothing.
Steps BootLoader::PowerOff() {
    Steps out;
    if (state_ != State::Off) out.push_back(Step::Record(Event{"power_off", {}}));
    state_ = State::Off;
    queued_.clear();
    ignored_.clear();
    line_.clear();
    return out;
}

// Once a byte moves the state to Fetching, the rest of this call's bytes are queued untouched for
// FetchDone to replay; ignored bytes are recorded once at the end.
Steps BootLoader::Feed(std::string_view bytes) {
    Steps out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (state_ == State::Fetching) {
            queued_.append(bytes.substr(i));
            break;
        }
        FeedByte(bytes[i], out);
    }
    FlushIgnored(out);
    return out;
}

void BootLoader::FeedByte(char byte, Steps& out) {
    // last_was_cr_ is kept in the object, so a "\r\n" split across two Feed calls still ends only
    // one line.
    const bool after_cr = last_was_cr_;
    last_was_cr_ = byte == '\r';
    switch (state_) {
        case State::Menu:
            FeedMenu(byte, out);
            break;
        case State::Confirm:
            FeedConfirm(byte, out);
            break;
        case State::DeviceIp:
        case State::ServerIp:
        case State::FileName:
        case State::Cli:
            if (byte == '\n' && after_cr) return;  // the second half of "\r\n"
            FeedLine(byte, out);
            break;
        case State::Off:  // a unit without power hears nothing
            break;
        case State::Fetching:
        case State::Booted:
            ignored_ += byte;
            break;
    }
}

// A run of ignored bytes becomes one event, labelled with the state current when it is flushed.
void BootLoader::FlushIgnored(Steps& out) {
    if (ignored_.empty()) return;
    out.push_back(Step::Record(
        Event{"ignored", {}}.Add("state", std::string(StateName(state_))).Add("bytes", ignored_)));
    ignored_.clear();
}

void BootLoader::RecordInput(Steps& out, std::string_view text, std::string_view end) const {
    std::string where(StateName(state_));
    // File-name input is labelled by which file the current operation asks for.
    if (state_ == State::FileName) {
        where = operation_ == Operation::FlashBootLoader ? "uboot-file" : "kernel-file";
    }
    out.push_back(Step::Record(Event{"input", {}}
                                   .Add("state", std::move(where))
                                   .Add("text", std::string(text))
                                   .Add("end", std::string(end))));
}

void BootLoader::ShowMenu(Steps& out) {
    state_ = State::Menu;
    out.push_back(Step::Prompt(PromptId::Menu, MenuText()));
}

// Only 1, 2, 3, 4, 7 and 9 act; every other byte is gathered as ignored without echo, while a
// chosen key is recorded after the pending ignored bytes and echoed.
void BootLoader::FeedMenu(char byte, Steps& out) {
    const std::string key(1, byte);
    switch (byte) {
        case '1':
        case '2':
        case '3':
        case '4':
        case '7':
        case '9':
            break;
        default:
            ignored_ += byte;
            return;
    }
    FlushIgnored(out);
    RecordInput(out, key, "");
    out.push_back(Step::Write(key + "\r\n\r\nYou choosed " + key + "\r\n\r\n"));
    switch (byte) {
        case '1':
            out.push_back(Step::Write(" 1: System Load Linux to SDRAM via TFTP. \r\n"));
            // Loading to RAM skips the Y/N question and goes straight to the address prompts.
            operation_ = Operation::LoadToRam;
            AskDeviceIp(out);
            break;
        case '2':
            operation_ = Operation::FlashFirmware;
            state_ = State::Confirm;
            out.push_back(Step::Prompt(
                PromptId::Confirm,
                " 2: System Load Linux Kernel then write to Flash via TFTP. \r\n"
                " Warning!! Erase Linux in Flash then burn new one. Are you sure?(Y/N)"));
            break;
        case '3':
            out.push_back(Step::Write(" 3: System Boot system code via Flash.\r\n"));
            Boot("flash", "bc050000", out);
            break;
        case '4':
            state_ = State::Cli;
            out.push_back(
                Step::Write(" 4: System Enter Boot Command Line Interface.\r\n\r\n"
                            "U-Boot 1.1.3 (Mar 12 2019 - 15:42:08)\r\n"));
            out.push_back(Step::Prompt(PromptId::Cli, std::string(kCliPrompt)));
            break;
        case '7':
            out.push_back(
                Step::Write(" 7: System Load Boot Loader then write to Flash via Serial. \r\n"
                            "Serial download is not fitted on this unit.\r\n"));
            // Option 7 only prints a notice and shows the menu again.
            ShowMenu(out);
            break;
        default:  // '9'
            operation_ = Operation::FlashBootLoader;
            state_ = State::Confirm;
            out.push_back(Step::Prompt(
                PromptId::Confirm,
                " 9: System Load Boot Loader then write to Flash via TFTP. \r\n"
                " Warning!! Erase Boot Loader in Flash then burn new one. Are you sure?(Y/N)"));
            break;
    }
}

// Only y or n in either case counts: Y leads to the address prompts, N back to the menu, and other
// bytes are ignored.
void BootLoader::FeedConfirm(char byte, Steps& out) {
    if (byte != 'y' && byte != 'Y' && byte != 'n' && byte != 'N') {
        ignored_ += byte;
        return;
    }
    FlushIgnored(out);
    RecordInput(out, std::string(1, byte), "");
    out.push_back(Step::Write(std::string(1, byte) + "\r\n"));
    if (byte == 'y' || byte == 'Y') {
        AskDeviceIp(out);
    } else {
        out.push_back(Step::Write("\r\nOperation canceled.\r\n"));
        ShowMenu(out);
    }
}

// Clears any partial line so the device IP prompt starts empty.
void BootLoader::AskDeviceIp(Steps& out) {
    state_ = State::DeviceIp;
    line_.clear();
    out.push_back(Step::Write("\r\n Please Input new ones /or Ctrl-C to discard\r\n"));
    out.push_back(Step::Prompt(PromptId::DeviceIp, "\tInput device IP (" + device_ip_ + ") ==:"));
}

// Line editing for the prompts and the command line: CR or LF ends the line, Ctrl-C drops it,
// backspace and DEL erase one character, other control or non-ASCII bytes are ignored, and
// printable bytes are echoed.
void BootLoader::FeedLine(char byte, Steps& out) {
    if (byte == '\r' || byte == '\n') {
        FlushIgnored(out);
        RecordInput(out, line_, std::string(1, byte));
        out.push_back(Step::Write("\r\n"));
        LineDone(out);
        return;
    }
    if (byte == kCtrlC) {
        FlushIgnored(out);
        RecordInput(out, line_, "ctrl-c");
        line_.clear();
        // Ctrl-C at the command line gives a fresh prompt; at an address or file prompt it
        // abandons the operation for the menu.
        if (state_ == State::Cli) {
            out.push_back(Step::Write("<INTERRUPT>\r\n"));
            out.push_back(Step::Prompt(PromptId::Cli, std::string(kCliPrompt)));
        } else {
            out.push_back(Step::Write("\r\n"));
            ShowMenu(out);
        }
        return;
    }
    if (byte == '\b' || byte == 0x7f) {
        if (!line_.empty()) {
            line_.pop_back();
            out.push_back(Step::Write("\b \b"));
        }
        return;
    }
    const auto code = static_cast<unsigned char>(byte);
    if (code < 0x20 || code > 0x7e) {
        ignored_ += byte;
        return;
    }
    // The line keeps at most kMaxLine characters: with 256 already typed, the next printable byte
    // only rings the bell.
    if (line_.size() >= kMaxLine) {
        out.push_back(Step::Write("\a"));
        return;
    }
    line_ += byte;
    out.push_back(Step::Write(std::string(1, byte)));
}

void BootLoader::LineDone(Steps& out) {
    // Taken out before clearing, since a moved-from string is not guaranteed empty and the next
    // line must start blank.
    const std::string line = std::move(line_);
    line_.clear();
    switch (state_) {
        case State::DeviceIp:
        case State::ServerIp: {
            const bool device = state_ == State::DeviceIp;
            // An empty line keeps the value shown in brackets; an invalid address leaves the state
            // unchanged, so the same prompt is asked again.
            if (!line.empty() && !IsIpv4Address(line)) {
                out.push_back(Step::Write("Invalid IP address '" + line + "'\r\n"));
            } else if (device) {
                if (!line.empty()) device_ip_ = line;
                state_ = State::ServerIp;
            } else {
                if (!line.empty()) server_ip_ = line;
                state_ = State::FileName;
            }
            if (state_ == State::DeviceIp) {
                out.push_back(
                    Step::Prompt(PromptId::DeviceIp, "\tInput device IP (" + device_ip_ + ") ==:"));
            } else if (state_ == State::ServerIp) {
                out.push_back(
                    Step::Prompt(PromptId::ServerIp, "\tInput server IP (" + server_ip_ + ") ==:"));
            } else if (operation_ == Operation::FlashBootLoader) {
                out.push_back(Step::Prompt(PromptId::UbootFile,
                                           "\tInput Uboot filename (" + uboot_file_ + ") ==:"));
            } else {
                out.push_back(Step::Prompt(PromptId::KernelFile, "\tInput Linux Kernel filename (" +
                                                                     kernel_file_ + ") ==:"));
            }
            break;
        }
        case State::FileName: {
            const bool uboot = operation_ == Operation::FlashBootLoader;
            std::string& file = uboot ? uboot_file_ : kernel_file_;
            // A name over kMaxFileName characters abandons the operation for the menu instead of
            // asking again.
            if (line.size() > kMaxFileName) {
                out.push_back(Step::Write("File name too long\r\n"));
                ShowMenu(out);
                break;
            }
            if (!line.empty()) file = line;
            state_ = State::Fetching;
            out.push_back(Step::Write("\r\nTFTP from server " + server_ip_ +
                                      "; our IP address is " + device_ip_ + "\r\nFilename '" +
                                      file + "'.\r\nLoad address: 0x80100000\r\nLoading: "));
            // After this step the caller performs the transfer and must report it through
            // FetchDone; until then input is queued.
            out.push_back(Step::Fetch(FetchRequest{
                uboot ? ImageKind::BootLoader : ImageKind::Firmware, server_ip_, file}));
            break;
        }
        case State::Cli:
            RunCommand(line, out);
            break;
        default:
            break;
    }
}

// Does nothing unless a fetch is pending; otherwise records the result, acts on the outcome and
// replays input that arrived meanwhile.
Steps BootLoader::FetchDone(const FetchResult& result) {
    Steps out;
    if (state_ != State::Fetching) return out;
    const bool uboot = operation_ == Operation::FlashBootLoader;
    const ImageKind kind = uboot ? ImageKind::BootLoader : ImageKind::Firmware;
    const std::string& file = uboot ? uboot_file_ : kernel_file_;
    const bool ok = result.outcome == FetchResult::Outcome::Ok;

    Event fetched{"fetch", {}};
    fetched.Add("image", std::string(ImageName(kind)))
        .Add("file", file)
        .Add("server", server_ip_)
        .Add("ok", ok)
        .Add("size", static_cast<std::int64_t>(result.size));
    if (ok) {
        fetched.Add("crc32", Crc32Hex(result.crc32));
    } else {
        fetched.Add("error", result.message);
    }
    out.push_back(Step::Record(std::move(fetched)));

    state_ = State::Menu;  // every failure below goes back to the menu
    switch (result.outcome) {
        case FetchResult::Outcome::Ok:
            out.push_back(Step::Write("\r\ndone\r\n" + BytesTransferredLine(result.size) + "\r\n"));
            if (operation_ == Operation::LoadToRam) {
                Boot("ram", "80a00000", out);
            } else {
                FlashWrite(kind, result, out);
            }
            break;
        // A server error shows the TFTP code and message and leaves the simulated flash untouched.
        case FetchResult::Outcome::ServerError:
            out.push_back(Step::Write("\r\nTFTP error: '" + result.message + "' (" +
                                      std::to_string(result.tftp_code) +
                                      ")\r\nNothing written to flash.\r\n"));
            ShowMenu(out);
            break;
        case FetchResult::Outcome::NoAnswer:
            out.push_back(
                Step::Write("T T T T T T T T T T \r\nRetry count exceeded; starting again\r\n"));
            ShowMenu(out);
            break;
        case FetchResult::Outcome::TooLarge:
            out.push_back(Step::Write("\r\nError: image larger than the load area (" +
                                      std::to_string(kRamLoadMax) +
                                      " bytes)\r\nNothing written to flash.\r\n"));
            ShowMenu(out);
            break;
    }

    // The queue is moved out first, so that if replayed bytes start another fetch, the bytes after
    // it queue afresh instead of onto this copy; their steps follow this result's.
    std::string queued = std::move(queued_);
    queued_.clear();
    Append(out, Feed(queued));
    return out;
}

void BootLoader::FlashWrite(ImageKind kind, const FetchResult& result, Steps& out) {
    const bool uboot = kind == ImageKind::BootLoader;
    const std::uint64_t limit = uboot ? kBootLoaderMax : kFirmwareMax;
    const std::uint64_t offset = uboot ? 0 : kFirmwareOffset;
    // Empty images and images above the area's limit are refused before anything is marked
    // written, so the flash state stays as it was.
    if (result.size == 0 || result.size > limit) {
        out.push_back(Step::Write(
            std::string(result.size == 0 ? "Error: empty image" : "Error: image too large") +
            " for the " + (uboot ? "boot loader" : "firmware") + " area (" + std::to_string(limit) +
            " bytes)\r\nNothing written to flash.\r\n"));
        out.push_back(Step::Record(Event{"flash_write", {}}
                                       .Add("image", std::string(ImageName(kind)))
                                       .Add("ok", false)
                                       .Add("size", static_cast<std::int64_t>(result.size))));
        ShowMenu(out);
        return;
    }
    // Erase length rounded up to whole blocks: a size of kEraseBlock + 1 gives 2 * kEraseBlock.
    const std::uint64_t span = (result.size + kEraseBlock - 1) / kEraseBlock * kEraseBlock;
    out.push_back(Step::Write("\r\n Copy " + std::string(uboot ? "Uboot" : "Linux") + " image[" +
                              std::to_string(result.size) + " byte] to SPI Flash[0x" + Hex(offset) +
                              "].... \r\n" + "raspi_erase: offs:" + Hex(offset) +
                              " len:" + Hex(span) + "\r\n"));
    // Erase and write each show one dot per started block, each with its own pause per block.
    Append(out, BlockProgress(result.size, kEraseBlockMs));
    out.push_back(Step::Write("\r\nraspi_write: to:" + Hex(offset) + " len:" + Hex(result.size) +
                              " from:80100000\r\n"));
    Append(out, BlockProgress(result.size, kWriteBlockMs));
    out.push_back(Step::Write("\r\nDone!\r\n"));
    out.push_back(Step::Record(Event{"flash_write", {}}
                                   .Add("image", std::string(ImageName(kind)))
                                   .Add("ok", true)
                                   .Add("offset", "0x" + Hex(offset))
                                   .Add("size", static_cast<std::int64_t>(result.size))
                                   .Add("crc32", Crc32Hex(result.crc32))));
    // A written boot loader clears the erased mark and resets; written firmware is remembered with
    // its size and CRC and then booted from flash.
    if (uboot) {
        flash_.boot_loader_erased = false;
        Reset("boot loader written", out);
    } else {
        flash_.firmware = Flash::Firmware::Written;
        flash_.firmware_size = result.size;
        flash_.firmware_crc32 = result.crc32;
        Boot("flash", "bc050000", out);
    }
}

// A reset after the boot loader area was erased records bricked and turns the unit Off, so it
// answers nothing until PowerOn; otherwise the banner and menu follow.
void BootLoader::Reset(std::string_view cause, Steps& out) {
    out.push_back(Step::Record(Event{"reset", {}}.Add("cause", std::string(cause))));
    out.push_back(Step::Pause(kResetMs));
    if (flash_.boot_loader_erased) {
        // Nothing left to run: the unit stays silent until its next power-on.
        out.push_back(Step::Record(Event{"bricked", {}}));
        state_ = State::Off;
        return;
    }
    out.push_back(Step::Write(BannerText()));
    out.push_back(Step::Pause(kMenuMs));
    ShowMenu(out);
}

// A flash boot with erased firmware fails with a bad-magic message and drops to the command line;
// any other boot shows the written size or the factory size, enters Booted and ignores all further
// input until power is cut.
void BootLoader::Boot(std::string_view source, std::string_view address, Steps& out) {
    const bool from_flash = source == "flash";
    if (from_flash && flash_.firmware == Flash::Firmware::Erased) {
        out.push_back(Step::Write("## Booting image at " + std::string(address) +
                                  " ...\r\nBad Magic Number\r\n"));
        out.push_back(Step::Record(Event{"boot", {}}
                                       .Add("source", std::string(source))
                                       .Add("address", std::string(address))
                                       .Add("ok", false)));
        state_ = State::Cli;
        out.push_back(Step::Prompt(PromptId::Cli, std::string(kCliPrompt)));
        return;
    }
    const std::uint64_t size =
        flash_.firmware == Flash::Firmware::Written ? flash_.firmware_size : kFactoryFirmwareSize;
    out.push_back(Step::Prompt(PromptId::BootBanner,
                               "## Booting image at " + std::string(address) + " ...\r\n"));
    out.push_back(
        Step::Write("   Image Name:   KX-R818 V2 Linux Kernel Image\r\n"
                    "   Image Type:   MIPS Linux Kernel Image (lzma compressed)\r\n"
                    "   Data Size:    " +
                    std::to_string(size) +
                    " Bytes\r\n"
                    "   Load Address: 80000000\r\n"
                    "   Entry Point:  8000c150\r\n"
                    "   Verifying Checksum ... OK\r\n"
                    "   Uncompressing Kernel Image ... "));
    Event booted{"boot", {}};
    booted.Add("source", std::string(source)).Add("address", std::string(address)).Add("ok", true);
    if (from_flash) {
        // Only flash boots say which firmware ran, with its CRC when it was written here.
        booted.Add("firmware", flash_.firmware == Flash::Firmware::Written ? "written" : "factory");
        if (flash_.firmware == Flash::Firmware::Written)
            booted.Add("crc32", Crc32Hex(flash_.firmware_crc32));
    }
    out.push_back(Step::Record(std::move(booted)));
    state_ = State::Booted;
    out.push_back(Step::Pause(kUncompressMs));
    out.push_back(Step::Write("OK\r\n\r\nStarting kernel ...\r\n\r\n"));
    out.push_back(Step::Pause(kKernelStartMs));
    out.push_back(Step::Write(KernelLines()));
}

// Dispatches on the first word; reset and bootm return early because Reset and Boot already end in
// a menu, a prompt, silence or the booted state.
void BootLoader::RunCommand(const std::string& line, Steps& out) {
    const auto args = SplitCommandLine(line);
    const std::string name = args.empty() ? "" : args[0];
    if (name.empty()) {
        // nothing typed: just a fresh prompt
    } else if (name == "help" || name == "?") {
        out.push_back(Step::Write(HelpText()));
    } else if (name == "setmac") {
        CommandSetmac(line, args, out);
    } else if (name == "spi") {
        CommandSpi(args, out);
    } else if (name == "reset") {
        out.push_back(Step::Write("resetting ...\r\n"));
        Reset("command", out);
        return;
    } else if (name == "bootm") {
        Boot("flash", "bc050000", out);
        return;
    } else if (name == "version") {
        out.push_back(Step::Write("\r\nU-Boot 1.1.3 (Mar 12 2019 - 15:42:08)\r\n"));
    } else if (name == "printenv") {
        // The environment shows the current addresses and the kernel file name, whatever operation
        // last set them.
        out.push_back(
            Step::Write("bootcmd=tftp\r\nbootdelay=3\r\nbaudrate=115200\r\nipaddr=" + device_ip_ +
                        "\r\nserverip=" + server_ip_ + "\r\nbootfile=" + kernel_file_ +
                        "\r\nstdin=serial\r\nstdout=serial\r\nstderr=serial\r\n"));
    } else {
        out.push_back(Step::Write("Unknown command '" + name + "' - try 'help'\r\n"));
        out.push_back(Step::Record(Event{"unknown_command", {}}.Add("line", line)));
    }
    out.push_back(Step::Prompt(PromptId::Cli, std::string(kCliPrompt)));
}

// Checks run in order and only the first failure is reported: four words, a colon-separated MAC, a
// serial number of 1 to 64 characters and a value of 1 to 10 decimal digits, so setmac
// 00:11:22:33:44:55 "SN 42" 7 succeeds. An event is recorded either way, and flash_ is not
// changed.
void BootLoader::CommandSetmac(const std::string& line, const std::vector<std::string>& args,
                               Steps& out) {
    Event event{"setmac", {}};
    event.Add("line", line);
    std::string error;
    if (args.size() != 4) {
        error = "wrong number of arguments";
    } else if (!IsMacAddress(args[1])) {
        error = "invalid MAC address '" + args[1] + "'";
    } else if (args[2].empty() || args[2].size() > 64) {
        error = "invalid serial number";
    } else if (args[3].empty() || args[3].size() > 10 ||
               args[3].find_first_not_of("0123456789") != std::string::npos) {
        error = "invalid value '" + args[3] + "'";
    }
    if (!error.empty()) {
        out.push_back(Step::Write("setmac: " + error +
                                  "\r\nUsage:\r\nsetmac <MAC> \"<serial number>\" <value>\r\n"));
        out.push_back(Step::Record(std::move(event.Add("ok", false).Add("error", error))));
        return;
    }
    out.push_back(Step::Write(
        "WAN MAC  : " + args[1] + "\r\nSerial No: " + args[2] + "\r\nValue    : " + args[3] +
        "\r\nWrite factory data to SPI Flash[0x" + Hex(kFactoryOffset) + "] ... done\r\n"));
    out.push_back(Step::Record(std::move(
        event.Add("ok", true).Add("mac", args[1]).Add("sn", args[2]).Add("value", args[3]))));
}

// Malformed syntax only prints usage and records nothing; a well-formed request that breaks the
// rules below is recorded with ok false.
void BootLoader::CommandSpi(const std::vector<std::string>& args, Steps& out) {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    if (args.size() != 4 || args[1] != "erase" || !ParseHex(args[2], offset) ||
        !ParseHex(args[3], length)) {
        out.push_back(
            Step::Write("Usage:\r\nspi erase <offset> <length>  - erase flash, hex numbers\r\n"));
        return;
    }
    Event event{"erase", {}};
    event.Add("offset", "0x" + Hex(offset)).Add("length", "0x" + Hex(length));
    // Offset and length must be non-zero whole erase blocks inside flash; comparing length with
    // kFlashSize - offset keeps offset + length from wrapping for very large hex input.
    if (length == 0 || offset % kEraseBlock != 0 || length % kEraseBlock != 0 ||
        offset >= kFlashSize || length > kFlashSize - offset) {
        out.push_back(Step::Write("spi erase: offset and length must be multiples of 0x" +
                                  Hex(kEraseBlock) + " inside the 0x" + Hex(kFlashSize) +
                                  " bytes of flash\r\n"));
        out.push_back(Step::Record(std::move(event.Add("ok", false))));
        return;
    }
    // Region names go into the event only; they do not decide what the erase marks.
    const std::string regions = RegionsTouched(offset, length);
    out.push_back(Step::Write("raspi_erase: offs:" + Hex(offset) + " len:" + Hex(length) + "\r\n"));
    Append(out, BlockProgress(length, kEraseBlockMs));
    out.push_back(Step::Write("\r\n"));
    out.push_back(Step::Record(std::move(event.Add("ok", true).Add("regions", regions))));
    // Any erase starting inside the boot loader area makes the next reset brick the unit, and any
    // erase reaching past kFirmwareOffset makes flash boots fail while that mark stands.
    if (offset < kBootLoaderMax) flash_.boot_loader_erased = true;
    if (offset + length > kFirmwareOffset) flash_.firmware = Flash::Firmware::Erased;
}

}  // namespace kxsim
