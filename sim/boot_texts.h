// The console texts of the simulated KX-R818 V2 boot loader (MT7628, U-Boot
// 1.1.3 with the vendor's boot menu), all in one place: the state machine
// (boot_loader.h) and its command line only pick which text to print. Every
// line ends in "\r\n", as a UART console prints it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kx::sim {

// Numbers as the boot loader prints them: "2df774", and a CRC-32 as "0012abcd".
std::string Hex(std::uint64_t value);
std::string Crc32Hex(std::uint32_t crc);

// --- Power-on and the boot menu --------------------------------------------
// Power-on and reset banner, up to the line before the boot menu.
std::string BannerText();
// The boot menu; its last line is the prompt "Please choose the operation: ".
std::string MenuText();
// The echo of a menu key and the line naming the choice.
std::string MenuChoiceText(char key);
inline constexpr std::string_view kLoadToRamText = " 1: System Load Linux to SDRAM via TFTP. \r\n";
inline constexpr std::string_view kFlashFirmwareConfirm =
    " 2: System Load Linux Kernel then write to Flash via TFTP. \r\n"
    " Warning!! Erase Linux in Flash then burn new one. Are you sure?(Y/N)";
inline constexpr std::string_view kBootFromFlashText = " 3: System Boot system code via Flash.\r\n";
inline constexpr std::string_view kCliEntryText =
    " 4: System Enter Boot Command Line Interface.\r\n\r\n"
    "U-Boot 1.1.3 (Mar 12 2019 - 15:42:08)\r\n";
inline constexpr std::string_view kSerialLoadText =
    " 7: System Load Boot Loader then write to Flash via Serial. \r\n"
    "Serial download is not fitted on this unit.\r\n";
inline constexpr std::string_view kFlashBootLoaderConfirm =
    " 9: System Load Boot Loader then write to Flash via TFTP. \r\n"
    " Warning!! Erase Boot Loader in Flash then burn new one. Are you sure?(Y/N)";
inline constexpr std::string_view kCanceledText = "\r\nOperation canceled.\r\n";

// --- Line entry ------------------------------------------------------------
inline constexpr std::string_view kNewLine = "\r\n";
inline constexpr std::string_view kRubOut = "\b \b";  // a backspace taking back a character
inline constexpr std::string_view kBell = "\a";       // the line is full
inline constexpr std::string_view kInterruptText = "<INTERRUPT>\r\n";
inline constexpr std::string_view kInputNewOnesText =
    "\r\n Please Input new ones /or Ctrl-C to discard\r\n";
std::string DeviceIpPrompt(std::string_view ip);
std::string ServerIpPrompt(std::string_view ip);
std::string UbootFilePrompt(std::string_view file);
std::string KernelFilePrompt(std::string_view file);
std::string InvalidIpText(std::string_view line);
inline constexpr std::string_view kFileNameTooLongText = "File name too long\r\n";

// --- TFTP loads ------------------------------------------------------------
// From "TFTP from server" up to "Loading: ", where the progress marks follow.
std::string TftpStartText(std::string_view server_ip, std::string_view device_ip,
                          std::string_view file);
// TFTP progress: U-Boot prints one '#' for every ten 512-byte blocks, starting
// with the first block, and breaks the line after 65 marks. Returns the marks
// (and line breaks) to print when the received count grows from before to now.
std::string TftpHashes(std::uint64_t bytes_before, std::uint64_t bytes_now);
// "Bytes transferred = 3012468 (2df774 hex)"
std::string BytesTransferredLine(std::uint64_t size);
// "done" and the bytes transferred.
std::string TftpDoneText(std::uint64_t size);
std::string TftpErrorText(std::string_view message, int tftp_code);
inline constexpr std::string_view kTftpNoAnswerText =
    "T T T T T T T T T T \r\nRetry count exceeded; starting again\r\n";
std::string LoadTooLargeText(std::uint64_t limit);

// --- Flash -----------------------------------------------------------------
// An image refused for its area: empty, or larger than limit.
std::string FlashRefusedText(bool empty, bool boot_loader, std::uint64_t limit);
// The copy announced, then the erase of span bytes begins.
std::string FlashCopyText(bool boot_loader, std::uint64_t size, std::uint64_t offset,
                          std::uint64_t span);
// "raspi_erase: offs:30000 len:10000"
std::string EraseStartText(std::uint64_t offset, std::uint64_t length);
inline constexpr std::string_view kBlockDone = ".";  // one 64 KiB block erased or programmed
std::string ProgramStartText(std::uint64_t offset, std::uint64_t size);
inline constexpr std::string_view kFlashDoneText = "\r\nDone!\r\n";

// --- Booting ---------------------------------------------------------------
// "## Booting image at bc050000 ...\r\n"
std::string BootingLine(std::string_view address);
inline constexpr std::string_view kBadMagicText = "Bad Magic Number\r\n";
// The image header, up to "Uncompressing Kernel Image ... ".
std::string ImageHeaderText(std::uint64_t data_size);
inline constexpr std::string_view kStartingKernelText = "OK\r\n\r\nStarting kernel ...\r\n\r\n";
// The lines a booting kernel prints after "Starting kernel ...".
std::string KernelLines();

// --- The command line ------------------------------------------------------
// The command line's prompt.
inline constexpr std::string_view kCliPrompt = "MT7628 # ";
// Text of "help" at the command line.
std::string HelpText();
inline constexpr std::string_view kVersionText = "\r\nU-Boot 1.1.3 (Mar 12 2019 - 15:42:08)\r\n";
inline constexpr std::string_view kResettingText = "resetting ...\r\n";
std::string PrintenvText(std::string_view device_ip, std::string_view server_ip,
                         std::string_view boot_file);
std::string UnknownCommandText(std::string_view name);
// Why setmac refused its arguments (also recorded), and the usage that follows.
inline constexpr std::string_view kSetmacWrongCount = "wrong number of arguments";
std::string SetmacBadMac(std::string_view mac);
inline constexpr std::string_view kSetmacBadSerial = "invalid serial number";
std::string SetmacBadValue(std::string_view value);
std::string SetmacUsageText(std::string_view error);
std::string SetmacDoneText(std::string_view mac, std::string_view sn, std::string_view value,
                           std::uint64_t factory_offset);
inline constexpr std::string_view kSpiUsageText =
    "Usage:\r\nspi erase <offset> <length>  - erase flash, hex numbers\r\n";
std::string SpiRangeText(std::uint64_t block, std::uint64_t flash_size);

// Random-looking but deterministic console noise line number n.
std::string NoiseLine(std::uint64_t n);

}  // namespace kx::sim
