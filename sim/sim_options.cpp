/*
 * Turns the simulator's arguments into SimOptions and holds the --help text. ParseSimOptions walks
 * the arguments with OptionReader and handles the value-less flags at once. Options listed in
 * kValueOptions take a value and go to SetFaultOption or SetUnitOption, as IsFaultOption decides.
 * Each setter checks and stores one option, adding a reason to a prepared "bad value 'V' for NAME"
 * message where the bare value says too little. Parsing stops at the first error; a repeated
 * option overwrites the earlier one, except the split, drop and fail-fetch rules, which
 * accumulate.
 */
#include "sim/sim_options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

#include "common/option_reader.h"
#include "sim/input_parsers.h"

namespace kx::sim {
namespace {

// On refusal the value is left untouched, so the option keeps its default.
bool ParseInt(const std::string& text, int low, int high, int& value) {
    const auto parsed = NumberInRange(text, low, high);
    if (parsed) value = *parsed;
    return parsed.has_value();
}

bool ParseScale(const std::string& text, double& value) {
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The whole text must be a finite number in (0, 100]. For example, "0.05" is accepted, while
    // "0", "-1", "inf" and "100.5" are refused.
    return ec == std::errc() && ptr == end && std::isfinite(value) && value > 0 && value <= 100;
}

bool ValidLinkName(const std::string& name) {
    // The name is joined under the port directory. With no slash it stays a single entry there;
    // with no leading dot, ".", ".." and hidden names are refused; 64 characters at most.
    return !name.empty() && name.size() <= 64 && name[0] != '.' &&
           name.find('/') == std::string::npos;
}

}  // namespace

std::string SimUsage() {
    // Nothing ties this text to kValueOptions or the setters, so an option has to be listed in all
    // three by hand.
    return R"(Usage: kx-unit-sim [options]

Plays the boot-loader console of a KX-R818 V2 unit (MT7628, U-Boot) on a
pseudo-terminal announced as a link in the station's port directory, and
fetches the images it is told to write by TFTP.

Unit:
  --name NAME            link name in the port directory (default kx-unit-sim)
  --server-ip IP         server address the unit offers by default (127.0.0.1)
  --device-ip IP         the unit's own address by default (10.10.10.123)
  --tftp-port N          UDP port of the TFTP server (default 69)
  --tftp-timeout MS      give up a load after MS milliseconds (default 5000)
  --time-scale X         multiply the unit's own delays (flash writes, resets,
                         boot) by X; 0.05 is 20 times faster (default 1)
Power:
  --power-on WHEN        start: at once (default); open: when the console is
                         opened; signal: on the first SIGUSR1
  --power-on-delay MS    wait MS milliseconds after that before the banner
  --next-unit-after MS   after a boot, power-cycle MS milliseconds later (the
                         next unit on the bench); default: stay quiet
  --cycles N             end after the Nth boot (default 0: run until stopped)
  Signals: SIGUSR1 power-cycles the unit at any point, SIGUSR2 switches it
  off; SIGTERM, SIGINT and SIGHUP end the simulator and remove its link.
Record:
  --record FILE          keep a JSON record of what happened in FILE,
                         rewritten whole after every event
  --console-copy FILE    write every byte the unit prints, as the terminal
                         took it, to FILE (the station's console logs can be
                         compared with it)
Faults (RULE: a prompt name, optionally @N for its Nth showing or @all;
prompts: menu confirm device-ip server-ip uboot-file kernel-file cli
boot-banner):
  --split-prompt RULE    print the prompt in two writes with a silent gap
  --split-gap MS         that gap (default 300, not scaled)
  --drop-prompt RULE     never print the prompt (its answer is still awaited)
  --garbage              random bytes with NULs before every prompt
  --noise LINES          LINES lines of console chatter in one fast stream
                         before every prompt
  --fail-fetch IMAGE     a load of IMAGE (uboot or firmware, @N or @all) gets
                         no answer, as with the cable pulled
  --seed N               seed of the garbage (default 1)
  --help                 show this text
)";
}

namespace {

// The options that take a value.
constexpr std::array<std::string_view, 18> kValueOptions = {
    "--name",           "--record",          "--console-copy",
    "--server-ip",      "--device-ip",       "--tftp-port",
    "--tftp-timeout",   "--time-scale",      "--power-on",
    "--power-on-delay", "--next-unit-after", "--cycles",
    "--split-prompt",   "--split-gap",       "--drop-prompt",
    "--noise",          "--fail-fetch",      "--seed"};

// Any name outside this list, apart from the flags handled before it, is refused as unknown.
bool TakesValue(std::string_view name) {
    return std::find(kValueOptions.begin(), kValueOptions.end(), name) != kValueOptions.end();
}

// Adds why to the complaint about a bad value; false, for the caller to return.
bool Refuse(std::string& bad, const std::string& why) {
    // For example, ": start, open or signal" turns the message into "bad value 'x' for --power-on:
    // start, open or signal".
    bad += why;
    return false;
}

// Sets one of the unit's, power or record options; on a bad value adds why to
// bad, where that says more than the value and the option.
bool SetUnitOption(const std::string& name, const std::string& value, SimOptions& options,
                   std::string& bad) {
    if (name == "--name") {
        if (!ValidLinkName(value)) return Refuse(bad, ": a plain file name is needed");
        options.link_name = value;
    } else if (name == "--record") {
        // An empty path fails with only the generic message.
        if (value.empty()) return false;
        options.record_path = value;
    } else if (name == "--console-copy") {
        if (value.empty()) return false;
        options.console_copy_path = value;
    } else if (name == "--server-ip" || name == "--device-ip") {
        if (!IsIpv4Address(value)) return Refuse(bad, ": an IPv4 address is needed");
        (name == "--server-ip" ? options.boot_loader.server_ip : options.boot_loader.device_ip) =
            value;
    } else if (name == "--tftp-port") {
        // Numeric options return straight away, so an out-of-range value gets only the generic
        // message, e.g. "bad value '0' for --tftp-port".
        return ParseInt(value, 1, 65535, options.tftp_port);
    } else if (name == "--tftp-timeout") {
        return ParseInt(value, 100, 600000, options.tftp_timeout_ms);
    } else if (name == "--time-scale") {
        if (!ParseScale(value, options.time_scale)) {
            return Refuse(bad, ": a number above 0, at most 100");
        }
    } else if (name == "--power-on") {
        // Only these exact lowercase words are accepted.
        if (value == "start") {
            options.power_on = PowerOnTrigger::kStart;
        } else if (value == "open") {
            options.power_on = PowerOnTrigger::kOpen;
        } else if (value == "signal") {
            options.power_on = PowerOnTrigger::kSignal;
        } else {
            return Refuse(bad, ": start, open or signal");
        }
    } else if (name == "--power-on-delay") {
        return ParseInt(value, 0, 3600000, options.power_on_delay_ms);
    } else if (name == "--next-unit-after") {
        return ParseInt(value, 0, 3600000, options.next_unit_after_ms);
    } else {  // --cycles
        // Only --cycles reaches here, since every other unit option in kValueOptions has a branch
        // above. A newly listed name without its own branch would be parsed into cycles.
        return ParseInt(value, 0, 1000000, options.cycles);
    }
    return true;
}

bool IsFaultOption(const std::string& name) {
    // The names must match the branches of SetFaultOption. --garbage is absent because it takes no
    // value and is handled in the parse loop.
    return name == "--split-prompt" || name == "--drop-prompt" || name == "--split-gap" ||
           name == "--noise" || name == "--fail-fetch" || name == "--seed";
}

// Sets one of the fault options, as SetUnitOption does.
bool SetFaultOption(const std::string& name, const std::string& value, FaultPlan& faults,
                    std::string& bad) {
    std::string why;
    if (name == "--split-prompt" || name == "--drop-prompt") {
        // The rule parser writes its own reason into why, which is appended after ": ".
        auto rule = ParsePromptRule(value, &why);
        if (!rule) return Refuse(bad, ": " + why);
        (name == "--split-prompt" ? faults.split : faults.drop).push_back(*rule);
    } else if (name == "--split-gap") {
        // The split gap is 0 to 60000 ms and the noise 0 to 100000 lines; neither gets an extra
        // reason.
        return ParseInt(value, 0, 60000, faults.split_gap_ms);
    } else if (name == "--noise") {
        return ParseInt(value, 0, 100000, faults.noise_lines);
    } else if (name == "--fail-fetch") {
        auto rule = ParseFetchRule(value, &why);
        if (!rule) return Refuse(bad, ": " + why);
        faults.fail_fetch.push_back(*rule);
    } else {  // --seed
        int seed = 0;
        // Limited to the non-negative int range, then stored unchanged as uint32, so 42 stays 42.
        if (!ParseInt(value, 0, 2147483647, seed)) return false;
        faults.seed = static_cast<std::uint32_t>(seed);
    }
    return true;
}

}  // namespace

std::optional<SimOptions> ParseSimOptions(const std::vector<std::string>& args,
                                          std::string* error) {
    SimOptions options;
    // The message is stored only when the caller gave somewhere to put it.
    auto fail = [error](const std::string& why) -> std::optional<SimOptions> {
        if (error != nullptr) *error = why;
        return std::nullopt;
    };
    OptionReader reader(args);
    while (reader.Next()) {
        const std::string& name = reader.Name();
        // --help sets a flag and parsing goes on, so a later bad option still fails even after
        // --help.
        if (name == "--help" || name == "-h" || name == "--garbage") {
            // A value attached to one of these flags is refused instead of ignored.
            if (reader.HasInlineValue()) return fail(name + " takes no value");
            (name == "--garbage" ? options.faults.garbage : options.help) = true;
            continue;
        }
        if (!TakesValue(name)) {
            return fail("unknown option '" + reader.Argument() + "' (see --help)");
        }
        const std::optional<std::string> value = reader.TakeValue();
        if (!value) return fail(name + " needs a value");
        // Built before the setter runs, e.g. "bad value '70000' for --tftp-port"; setters only
        // append to it.
        std::string bad = "bad value '";
        bad.append(*value).append("' for ").append(name);
        const bool set = IsFaultOption(name) ? SetFaultOption(name, *value, options.faults, bad)
                                             : SetUnitOption(name, *value, options, bad);
        if (!set) return fail(bad);
    }
    // Anything not given keeps the default from SimOptions and FaultPlan.
    return options;
}

}  // namespace kx::sim
