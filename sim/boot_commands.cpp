// The boot loader's command line ("MT7628 # "): the commands a station types
// (setmac, spi erase, reset) and the few a technician would try.
#include "sim/boot_loader.h"
#include "sim/boot_texts.h"
#include "sim/input_parsers.h"

namespace kx::sim {

// Dispatches on the first word only. Every branch ends with a new CLI prompt, except reset and
// bootm: they return early because Reset and Boot push their own next prompt or banner. An unknown
// word is both echoed as an error and recorded with the whole line.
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
        out.push_back(Step::Write(kResettingText));
        Reset("command", out);
        return;
    } else if (name == "bootm") {
        Boot("flash", kFlashImageAddress, out);
        return;
    } else if (name == "version") {
        out.push_back(Step::Write(kVersionText));
    } else if (name == "printenv") {
        out.push_back(Step::Write(PrintenvText(device_ip_, server_ip_, kernel_file_)));
    } else {
        out.push_back(Step::Write(UnknownCommandText(name)));
        out.push_back(Step::Record(Event{EventType::kUnknownCommand, {}}.Add("line", line)));
    }
    out.push_back(Step::Prompt(PromptId::kCli, std::string(kCliPrompt)));
}

// The checks run in order and only the first failure is reported: the argument count, then the
// MAC, then a serial of 1 to 64 characters, then a value of 1 to 10 decimal digits. For example,
// "setmac <mac> SN1 12a" fails on the value because of the 'a'.
void BootLoader::CommandSetmac(const std::string& line, const std::vector<std::string>& args,
                               Steps& out) {
    Event event{EventType::kSetmac, {}};
    event.Add("line", line);
    std::string error;
    if (args.size() != 4) {
        error = kSetmacWrongCount;
    } else if (!IsMacAddress(args[1])) {
        error = SetmacBadMac(args[1]);
    } else if (args[2].empty() || args[2].size() > 64) {
        error = kSetmacBadSerial;
    } else if (args[3].empty() || args[3].size() > 10 ||
               args[3].find_first_not_of("0123456789") != std::string::npos) {
        error = SetmacBadValue(args[3]);
    }
    if (!error.empty()) {
        out.push_back(Step::Write(SetmacUsageText(error)));
        out.push_back(Step::Record(std::move(event.Add("ok", false).Add("error", error))));
        return;
    }
    // Success only writes text and a record: flash_ is not changed by this command.
    out.push_back(Step::Write(SetmacDoneText(args[1], args[2], args[3], kFactoryOffset)));
    out.push_back(Step::Record(std::move(
        event.Add("ok", true).Add("mac", args[1]).Add("sn", args[2]).Add("value", args[3]))));
}

// Bad syntax writes the usage text and records nothing. A range that is well formed but refused is
// recorded with ok set to false. Offset and length are parsed as hex.
void BootLoader::CommandSpi(const std::vector<std::string>& args, Steps& out) {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    if (args.size() != 4 || args[1] != "erase" || !ParseHex(args[2], offset) ||
        !ParseHex(args[3], length)) {
        out.push_back(Step::Write(kSpiUsageText));
        return;
    }
    Event event{EventType::kErase, {}};
    event.Add("offset", "0x" + Hex(offset)).Add("length", "0x" + Hex(length));
    if (!IsWholeBlockRange(offset, length)) {
        out.push_back(Step::Write(SpiRangeText(kEraseBlock, kFlashSize)));
        out.push_back(Step::Record(std::move(event.Add("ok", false))));
        return;
    }
    out.push_back(Step::Write(EraseStartText(offset, length)));
    // One progress mark and one erase pause for each block of the length.
    BlockProgress(length, kEraseBlockMs, out);
    out.push_back(Step::Write(kNewLine));
    out.push_back(Step::Record(
        std::move(event.Add("ok", true).Add("regions", AreasTouched(offset, length)))));
    // The flash model is erased only after the range check has passed and its steps are queued.
    flash_.Erase(offset, length);
}

}  // namespace kx::sim
