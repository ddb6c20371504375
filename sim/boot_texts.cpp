/*
 * Builds the console texts of the simulated boot loader, most as fixed strings and some with
 * addresses, file names, sizes or counters filled in. Numbers go through snprintf into fixed stack
 * buffers, and Hex supplies the lowercase, unpadded form that the flash and error texts reuse.
 * TftpHashes and HashCount turn received byte counts into progress marks, so a driver can call
 * them repeatedly as data arrives and get only the new marks. NoiseLine indexes a constant table
 * by a counter, so the same n always yields the same line. No function here keeps state between
 * calls.
 */
#include "sim/boot_texts.h"

#include <array>
#include <cstdio>

namespace kx::sim {

// %llx with no width gives lowercase digits with no leading zeros and no 0x. The largest 64-bit
// value needs 16 characters plus the terminator, well inside 24.
std::string Hex(std::uint64_t value) {
    std::array<char, 24> text{};
    std::snprintf(text.data(), text.size(), "%llx", static_cast<unsigned long long>(value));
    return text.data();
}

// Always at least eight zero-padded digits, so 0x12abcd prints as 0012abcd. A 32-bit value never
// exceeds eight, and 12 bytes hold them with the terminator.
std::string Crc32Hex(std::uint32_t crc) {
    std::array<char, 12> text{};
    std::snprintf(text.data(), text.size(), "%08x", static_cast<unsigned>(crc));
    return text.data();
}

// The text opens with two line breaks so the banner starts on a clean line after any earlier
// output, and it ends just before the menu.
std::string BannerText() {
    return "\r\n\r\n"
           "U-Boot 1.1.3 (Mar 12 2019 - 15:42:08)\r\n"
           "\r\n"
           "Board: KX-R818 V2 (Ralink APSoC) DRAM:  64 MB\r\n"
           "relocate_code Pointer at: 83fb8000\r\n"
           "flash manufacture id: ef, device id 40 18\r\n"
           "find flash: W25Q128BV\r\n"
           "============================================ \r\n"
           "Ralink UBoot Version: 4.3.0.0\r\n"
           "-------------------------------------------- \r\n"
           "ASIC 7628_MP (Port5<->None)\r\n"
           "DRAM component: 512 Mbits DDR, width 16\r\n"
           "DRAM bus: 16 bit\r\n"
           "Total memory: 64 MBytes\r\n"
           "Flash component: SPI Flash\r\n"
           "Date:Mar 12 2019  Time:15:42:08\r\n"
           "============================================ \r\n"
           "icache: sets:512, ways:4, linesz:32 ,total:65536\r\n"
           "dcache: sets:256, ways:4, linesz:32 ,total:32768 \r\n"
           "\r\n"
           " ##### The CPU freq = 575 MHZ #### \r\n"
           " estimate memory size =64 Mbytes\r\n"
           "RESET MT7628 PHY!!!!!!\r\n";
}

// Ends without a newline so the cursor waits after the prompt, where the echo from MenuChoiceText
// appears.
std::string MenuText() {
    return "\r\n"
           "   1: Load system code to SDRAM via TFTP. \r\n"
           "   2: Load system code then write to Flash via TFTP. \r\n"
           "   3: Boot system code via Flash (default).\r\n"
           "   4: Entr boot command line interface.\r\n"
           "   7: Load Boot Loader code then write to Flash via Serial. \r\n"
           "   9: Load Boot Loader code then write to Flash via TFTP. \r\n"
           "\r\n"
           "Please choose the operation: ";
}

// The key comes first because it is the echo of the keystroke on the prompt line. A blank line,
// the choice and another blank line follow.
std::string MenuChoiceText(char key) {
    const std::string text(1, key);
    return text + "\r\n\r\nYou choosed " + text + "\r\n\r\n";
}

// The default is shown in parentheses, and the prompt ends without a newline so the answer is
// typed on the same line.
std::string DeviceIpPrompt(std::string_view ip) {
    return "\tInput device IP (" + std::string(ip) + ") ==:";
}

std::string ServerIpPrompt(std::string_view ip) {
    return "\tInput server IP (" + std::string(ip) + ") ==:";
}

std::string UbootFilePrompt(std::string_view file) {
    return "\tInput Uboot filename (" + std::string(file) + ") ==:";
}

std::string KernelFilePrompt(std::string_view file) {
    return "\tInput Linux Kernel filename (" + std::string(file) + ") ==:";
}

std::string InvalidIpText(std::string_view line) {
    return "Invalid IP address '" + std::string(line) + "'\r\n";
}

std::string TftpStartText(std::string_view server_ip, std::string_view device_ip,
                          std::string_view file) {
    // Ends with "Loading: " and no newline, leaving the cursor where the progress marks continue.
    return "\r\nTFTP from server " + std::string(server_ip) + "; our IP address is " +
           std::string(device_ip) + "\r\nFilename '" + std::string(file) +
           "'.\r\nLoad address: 0x80100000\r\nLoading: ";
}

// The leading line break ends the line of progress marks before "done".
std::string TftpDoneText(std::uint64_t size) {
    return "\r\ndone\r\n" + BytesTransferredLine(size) + "\r\n";
}

// The code is printed in decimal after the quoted message.
std::string TftpErrorText(std::string_view message, int tftp_code) {
    return "\r\nTFTP error: '" + std::string(message) + "' (" + std::to_string(tftp_code) +
           ")\r\nNothing written to flash.\r\n";
}

std::string LoadTooLargeText(std::uint64_t limit) {
    return "\r\nError: image larger than the load area (" + std::to_string(limit) +
           " bytes)\r\nNothing written to flash.\r\n";
}

// empty picks the reason and boot_loader picks the area name; limit is printed in decimal bytes.
std::string FlashRefusedText(bool empty, bool boot_loader, std::uint64_t limit) {
    return std::string(empty ? "Error: empty image" : "Error: image too large") + " for the " +
           (boot_loader ? "boot loader" : "firmware") + " area (" + std::to_string(limit) +
           " bytes)\r\nNothing written to flash.\r\n";
}

// The offset is printed in hex after 0x, and the erase line for span bytes follows directly, so
// the copy notice and the start of the erase form one write.
std::string FlashCopyText(bool boot_loader, std::uint64_t size, std::uint64_t offset,
                          std::uint64_t span) {
    return "\r\n Copy " + std::string(boot_loader ? "Uboot" : "Linux") + " image[" +
           std::to_string(size) + " byte] to SPI Flash[0x" + Hex(offset) + "].... \r\n" +
           EraseStartText(offset, span);
}

std::string EraseStartText(std::uint64_t offset, std::uint64_t length) {
    return "raspi_erase: offs:" + Hex(offset) + " len:" + Hex(length) + "\r\n";
}

std::string ProgramStartText(std::uint64_t offset, std::uint64_t size) {
    // The source address is fixed text, the same load address that TftpStartText prints.
    return "\r\nraspi_write: to:" + Hex(offset) + " len:" + Hex(size) + " from:80100000\r\n";
}

std::string BootingLine(std::string_view address) {
    return "## Booting image at " + std::string(address) + " ...\r\n";
}

// Only the data size varies. The text stops mid-line, where the "OK" of kStartingKernelText
// continues it.
std::string ImageHeaderText(std::uint64_t data_size) {
    return "   Image Name:   KX-R818 V2 Linux Kernel Image\r\n"
           "   Image Type:   MIPS Linux Kernel Image (lzma compressed)\r\n"
           "   Data Size:    " +
           std::to_string(data_size) +
           " Bytes\r\n"
           "   Load Address: 80000000\r\n"
           "   Entry Point:  8000c150\r\n"
           "   Verifying Checksum ... OK\r\n"
           "   Uncompressing Kernel Image ... ";
}

std::string HelpText() {
    return "?       - alias for 'help'\r\n"
           "bootm   - boot application image from memory\r\n"
           "help    - print online help\r\n"
           "printenv- print environment variables\r\n"
           "reset   - Perform RESET of the CPU\r\n"
           "setmac  - set WAN MAC address and serial number\r\n"
           "spi     - spi command\r\n"
           "version - print monitor version\r\n";
}

std::string KernelLines() {
    return "Linux version 2.6.36 (build@kx-r818) (gcc version 4.6.3 (Buildroot 2012.11.1) ) "
           "#1 Tue Mar 12 16:03:21 CST 2019\r\n"
           "\r\n"
           " The CPU feqenuce set to 575 MHz\r\n"
           "CPU revision is: 00019655 (MIPS 24KEc)\r\n"
           "Software DMA cache coherency\r\n"
           "Determined physical RAM map:\r\n"
           " memory: 04000000 @ 00000000 (usable)\r\n"
           "Zone PFN ranges:\r\n"
           "  Normal   0x00000000 -> 0x00004000\r\n"
           "Built 1 zonelists in Zone order, mobility grouping on.  Total pages: 16256\r\n"
           "Kernel command line: console=ttyS1,57600n8 root=/dev/mtdblock5\r\n";
}

// Only the two addresses and the boot file are filled in; the other variables are fixed.
std::string PrintenvText(std::string_view device_ip, std::string_view server_ip,
                         std::string_view boot_file) {
    return "bootcmd=tftp\r\nbootdelay=3\r\nbaudrate=115200\r\nipaddr=" + std::string(device_ip) +
           "\r\nserverip=" + std::string(server_ip) + "\r\nbootfile=" + std::string(boot_file) +
           "\r\nstdin=serial\r\nstdout=serial\r\nstderr=serial\r\n";
}

std::string UnknownCommandText(std::string_view name) {
    return "Unknown command '" + std::string(name) + "' - try 'help'\r\n";
}

std::string SetmacBadMac(std::string_view mac) {
    return "invalid MAC address '" + std::string(mac) + "'";
}

std::string SetmacBadValue(std::string_view value) {
    return "invalid value '" + std::string(value) + "'";
}

// The reason goes on the first line after "setmac: ", and the usage lines follow.
std::string SetmacUsageText(std::string_view error) {
    return "setmac: " + std::string(error) +
           "\r\nUsage:\r\nsetmac <MAC> \"<serial number>\" <value>\r\n";
}

// The factory offset is printed in hex; the MAC, serial number and value are echoed as given.
std::string SetmacDoneText(std::string_view mac, std::string_view sn, std::string_view value,
                           std::uint64_t factory_offset) {
    return "WAN MAC  : " + std::string(mac) + "\r\nSerial No: " + std::string(sn) +
           "\r\nValue    : " + std::string(value) + "\r\nWrite factory data to SPI Flash[0x" +
           Hex(factory_offset) + "] ... done\r\n";
}

// The block size and flash size both appear in hex after 0x.
std::string SpiRangeText(std::uint64_t block, std::uint64_t flash_size) {
    return "spi erase: offset and length must be multiples of 0x" + Hex(block) + " inside the 0x" +
           Hex(flash_size) + " bytes of flash\r\n";
}

namespace {

// Counts the marks due for a byte total. Bytes round up to 512-byte blocks, and a mark falls at
// block 1, 11, 21 and so on. 5120 bytes are 10 blocks and 1 mark, 5121 bytes are 11 blocks and 2
// marks, and 0 bytes give 0.
std::uint64_t HashCount(std::uint64_t bytes) {
    const std::uint64_t blocks = (bytes + 511) / 512;
    return blocks == 0 ? 0 : (blocks - 1) / 10 + 1;
}

}  // namespace

// Emits marks numbered from the count already printed plus one up to the new count. Calls for 0 to
// 5121 and then 5121 to 5121 give "##" and then nothing, and a shrinking count gives nothing
// either. Marks 65, 130 and so on are each followed by a line break and an indented continuation.
std::string TftpHashes(std::uint64_t bytes_before, std::uint64_t bytes_now) {
    constexpr std::uint64_t kHashesPerLine = 65;
    std::string out;
    for (std::uint64_t n = HashCount(bytes_before) + 1; n <= HashCount(bytes_now); ++n) {
        out += '#';
        if (n % kHashesPerLine == 0) out += "\r\n\t ";
    }
    return out;
}

// The size appears twice, in decimal and in unpadded lowercase hex. The longest result is about 63
// characters, inside the 80-byte buffer.
std::string BytesTransferredLine(std::uint64_t size) {
    std::array<char, 80> line{};
    std::snprintf(line.data(), line.size(), "Bytes transferred = %llu (%llx hex)",
                  static_cast<unsigned long long>(size), static_cast<unsigned long long>(size));
    return line.data();
}

// Line n gets a stamp with n right-aligned in six columns and one of the six messages chosen by n
// mod 6, so n = 7 gives "[     7] " and the second message. Larger n widens the stamp, and even 20
// digits still fit the 24-byte buffer.
std::string NoiseLine(std::uint64_t n) {
    static constexpr std::array<std::string_view, 6> kLines = {
        "rt2880_eth: PHY port 0 link up, 100Mbps full duplex",
        "rt2880_eth: PHY port 0 link down",
        "raeth: RX ring full, dropping frame",
        "eth: ARP request timed out",
        "eth_rx: skb alloc retry",
        "SPI: wait for WIP bit clear",
    };
    std::array<char, 24> stamp{};
    std::snprintf(stamp.data(), stamp.size(), "[%6llu] ", static_cast<unsigned long long>(n));
    return std::string(stamp.data()) + std::string(kLines[n % kLines.size()]) + "\r\n";
}

}  // namespace kx::sim
