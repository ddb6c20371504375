#include "sim_options.h"

#include <charconv>
#include <cmath>

#include "input_parsers.h"

namespace kx::sim {
namespace {

bool ParseInt(const std::string& text, int low, int high, int& value) {
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && value >= low && value <= high;
}

bool ParseScale(const std::string& text, double& value) {
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && std::isfinite(value) && value > 0 && value <= 100;
}

bool ValidLinkName(const std::string& name) {
    return !name.empty() && name.size() <= 64 && name[0] != '.' &&
           name.find('/') == std::string::npos;
}

}  // namespace

std::string SimUsage() {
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

std::optional<SimOptions> ParseSimOptions(const std::vector<std::string>& args,
                                          std::string* error) {
    SimOptions options;
    auto fail = [error](const std::string& why) -> std::optional<SimOptions> {
        if (error != nullptr) *error = why;
        return std::nullopt;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inline_value;
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            inline_value = name.substr(eq + 1);
            name.resize(eq);
        }
        auto flag = [&]() {
            if (inline_value) return false;
            return true;
        };
        std::string value;
        auto take = [&]() {
            if (inline_value) {
                value = *inline_value;
                return true;
            }
            if (i + 1 >= args.size()) return false;
            value = args[++i];
            return true;
        };
        std::string why;
        if (name == "--help" || name == "-h") {
            if (!flag()) return fail(name + " takes no value");
            options.help = true;
        } else if (name == "--garbage") {
            if (!flag()) return fail(name + " takes no value");
            options.faults.garbage = true;
        } else if (name == "--name" || name == "--record" || name == "--console-copy" ||
                   name == "--server-ip" || name == "--device-ip" || name == "--tftp-port" ||
                   name == "--tftp-timeout" || name == "--time-scale" || name == "--power-on" ||
                   name == "--power-on-delay" || name == "--next-unit-after" ||
                   name == "--cycles" || name == "--split-prompt" || name == "--split-gap" ||
                   name == "--drop-prompt" || name == "--noise" || name == "--fail-fetch" ||
                   name == "--seed") {
            if (!take()) return fail(name + " needs a value");
            std::string bad = "bad value '";
            bad.append(value).append("' for ").append(name);
            if (name == "--name") {
                if (!ValidLinkName(value)) return fail(bad + ": a plain file name is needed");
                options.link_name = value;
            } else if (name == "--record") {
                if (value.empty()) return fail(bad);
                options.record_path = value;
            } else if (name == "--console-copy") {
                if (value.empty()) return fail(bad);
                options.console_copy_path = value;
            } else if (name == "--server-ip" || name == "--device-ip") {
                if (!IsIpv4Address(value)) return fail(bad + ": an IPv4 address is needed");
                (name == "--server-ip" ? options.boot_loader.server_ip
                                       : options.boot_loader.device_ip) = value;
            } else if (name == "--tftp-port") {
                if (!ParseInt(value, 1, 65535, options.tftp_port)) return fail(bad);
            } else if (name == "--tftp-timeout") {
                if (!ParseInt(value, 100, 600000, options.tftp_timeout_ms)) return fail(bad);
            } else if (name == "--time-scale") {
                if (!ParseScale(value, options.time_scale))
                    return fail(bad + ": a number above 0, at most 100");
            } else if (name == "--power-on") {
                if (value == "start") {
                    options.power_on = PowerOnTrigger::Start;
                } else if (value == "open") {
                    options.power_on = PowerOnTrigger::Open;
                } else if (value == "signal") {
                    options.power_on = PowerOnTrigger::Signal;
                } else {
                    return fail(bad + ": start, open or signal");
                }
            } else if (name == "--power-on-delay") {
                if (!ParseInt(value, 0, 3600000, options.power_on_delay_ms)) return fail(bad);
            } else if (name == "--next-unit-after") {
                if (!ParseInt(value, 0, 3600000, options.next_unit_after_ms)) return fail(bad);
            } else if (name == "--cycles") {
                if (!ParseInt(value, 0, 1000000, options.cycles)) return fail(bad);
            } else if (name == "--split-prompt" || name == "--drop-prompt") {
                auto rule = ParsePromptRule(value, &why);
                if (!rule) return fail(bad.append(": ").append(why));
                (name == "--split-prompt" ? options.faults.split : options.faults.drop)
                    .push_back(*rule);
            } else if (name == "--split-gap") {
                if (!ParseInt(value, 0, 60000, options.faults.split_gap_ms)) return fail(bad);
            } else if (name == "--noise") {
                if (!ParseInt(value, 0, 100000, options.faults.noise_lines)) return fail(bad);
            } else if (name == "--fail-fetch") {
                auto rule = ParseFetchRule(value, &why);
                if (!rule) return fail(bad.append(": ").append(why));
                options.faults.fail_fetch.push_back(*rule);
            } else {  // --seed
                int seed = 0;
                if (!ParseInt(value, 0, 2147483647, seed)) return fail(bad);
                options.faults.seed = static_cast<std::uint32_t>(seed);
            }
        } else {
            return fail("unknown option '" + args[i] + "' (see --help)");
        }
    }
    return options;
}

}  // namespace kx::sim
