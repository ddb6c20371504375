// The console texts of the simulated KX-R818 V2 boot loader (MT7628, U-Boot
// 1.1.3 with the vendor's boot menu). Every line ends in "\r\n", as a UART
// console prints it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kxsim {

// Power-on and reset banner, up to the line before the boot menu.
std::string BannerText();
// The boot menu; its last line is the prompt "Please choose the operation: ".
std::string MenuText();
// The command line's prompt.
inline constexpr std::string_view kCliPrompt = "MT7628 # ";
// Text of "help" at the command line.
std::string HelpText();
// The lines a booting kernel prints after "Starting kernel ...".
std::string KernelLines();

// TFTP progress: U-Boot prints one '#' for every ten 512-byte blocks, starting
// with the first block, and breaks the line after 65 marks. Returns the marks
// (and line breaks) to print when the received count grows from before to now.
std::string TftpHashes(std::uint64_t bytes_before, std::uint64_t bytes_now);

// "Bytes transferred = 3012468 (2df774 hex)"
std::string BytesTransferredLine(std::uint64_t size);

// Random-looking but deterministic console noise line number n.
std::string NoiseLine(std::uint64_t n);

}  // namespace kxsim
