/*
 * Turns the server's argument list into a CommandLine. OptionReader yields the options in order;
 * each one except --help takes a value, which is range-checked or fixture-checked and stored in
 * the server settings, pid file, log file or ready descriptor. A missing value, bad number, bad or
 * repeated fixture or unknown option stops parsing at once, leaving a message in *error and
 * returning no result. A repeated option overwrites the earlier value, except --fixture, which
 * accumulates.
 */
#include "tftpd/command_line.h"

#include <algorithm>
#include <limits>

#include "common/fixtures.h"
#include "common/option_reader.h"
#include "common/utf8_path.h"

namespace kx::tftpd {

const char* const kUsage =
    "Usage: kx-tftpd [OPTION]...\n"
    "Read-only TFTP server. Serves the current folder on UDP port 69 of every interface.\n"
    "\n"
    "  --port N             UDP port (default 69; 0 picks a free one)\n"
    "  --address IPV4       address to serve on (default 0.0.0.0, every interface)\n"
    "  --folder DIR         folder to serve (default: the current folder)\n"
    "  --pid-file PATH      where to record the process id, \"\" for nowhere\n"
    "                       (default: tftpd.pid in the station's runtime directory)\n"
    "  --log-file PATH      where to log transfers, \"-\" for standard error\n"
    "                       (default: kx-tftpd.log in the station's runtime directory)\n"
    "  --retry-timeout MS   wait before a retransmission (default 1000)\n"
    "  --retries N          retransmissions before giving up on a client (default 5)\n"
    "  --max-blksize N      largest block size granted (8..65464, default 65464)\n"
    "  --max-windowsize N   largest window granted (1..65535, default 64)\n"
    "  --bind-wait MS       how long to retry while the port is still in use (default 5000)\n"
    "  --fixture NAME=IFACE serve the bench's fixture NAME on network interface IFACE\n"
    "                       only (Linux); repeated, one per fixture. Every unit may then\n"
    "                       have the same address: each is answered on its own\n"
    "                       interface, its limits count per fixture and the log names\n"
    "                       the fixture. A fixture whose interface is missing, or goes,\n"
    "                       is left out, and taken again once a second until it is back.\n"
    "                       Without it, one network on every interface.\n"
    "  --ready-fd N         once serving, write the bound port (useful with --port 0) in\n"
    "                       decimal and a newline to the inherited descriptor N, then\n"
    "                       close it; the pid file and the log's first line are in place\n"
    "                       by then\n"
    "  --help               show this text\n";

namespace {

// "NAME=IFACE" added to fixtures; the complaint when it is bad or repeated.
std::string AddFixture(const std::string& value, std::vector<FixtureNetwork>& fixtures) {
    // For "bench1=eth2" the name is "bench1" and the interface "eth2"; for "a=b=c" everything
    // after the first '=' is the interface name, left to IsInterfaceName to judge.
    const auto equals = value.find('=');
    FixtureNetwork fixture{value.substr(0, std::min(equals, value.size())),
                           equals == std::string::npos ? "" : value.substr(equals + 1)};
    // Without an '=' the interface name is empty, so the value is refused whatever the name is.
    if (equals == std::string::npos || !IsFixtureName(fixture.name) ||
        !IsInterfaceName(fixture.interface_name)) {
        return "bad value for --fixture: " + value +
               " (NAME=IFACE: a name of 1 to 32 of A-Z a-z 0-9 . _ -, an interface name of 1 to "
               "15 bytes without '/', ':' or blank)";
    }
    // Both the name and the interface must be new, so no interface is given to two fixtures.
    for (const FixtureNetwork& one : fixtures) {
        if (one.name == fixture.name) return "fixture " + fixture.name + " is given twice";
        if (one.interface_name == fixture.interface_name) {
            return "interface " + fixture.interface_name + " is given to fixtures " + one.name +
                   " and " + fixture.name;
        }
    }
    // The count is checked after the duplicate checks, so a repeated fixture past the limit is
    // reported as repeated.
    if (fixtures.size() >= kMaxFixtures) {
        return "more than " + std::to_string(kMaxFixtures) + " fixtures";
    }
    fixtures.push_back(std::move(fixture));
    // An empty string means accepted; the caller only tests for emptiness.
    return {};
}

}  // namespace

// error must point to a string: it is filled on every failure, and each accepted --fixture also
// sets it to empty.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& arguments,
                                            std::string* error) {
    CommandLine line;
    OptionReader options(arguments);
    while (options.Next()) {
        const std::string& name = options.Name();
        // --help takes no value and does not stop the loop, so the options after it are still
        // checked.
        if (name == "--help" || name == "-h") {
            line.help = true;
            continue;
        }
        // The value is taken before the name is looked up, so an unknown option given last, with
        // nothing after it, is reported as a missing value.
        const std::optional<std::string> value = options.TakeValue();
        if (!value) {
            *error = "missing value for " + name;
            return std::nullopt;
        }
        std::uint64_t number = 0;
        // Stores the parsed value in number, or writes the message; "--port 70000" fails with "bad
        // value for --port: 70000".
        auto numeric = [&](std::uint64_t low, std::uint64_t high) {
            if (const auto parsed = NumberInRange(*value, low, high)) {
                number = *parsed;
                return true;
            }
            *error = "bad value for " + name + ": " + *value;
            return false;
        };
        if (name == "--port") {
            if (!numeric(0, 65535)) return std::nullopt;
            line.server.port = static_cast<std::uint16_t>(number);
        } else if (name == "--address") {
            line.server.address = *value;
        } else if (name == "--folder") {
            line.server.folder = PathFromUtf8(*value);
        } else if (name == "--pid-file") {
            line.pid_file = PathFromUtf8(*value);
        } else if (name == "--log-file") {
            line.log_file = PathFromUtf8(*value);
        } else if (name == "--retry-timeout") {
            // From 1 ms up to 600000 ms.
            if (!numeric(1, 600000)) return std::nullopt;
            line.server.defaults.timeout = std::chrono::milliseconds(number);
        } else if (name == "--retries") {
            // Zero is allowed: ReadTransfer then fails at its first timeout, since retries_ (0)
            // already reaches max_retries.
            if (!numeric(0, 1000)) return std::nullopt;
            line.server.defaults.max_retries = static_cast<int>(number);
        } else if (name == "--max-blksize") {
            if (!numeric(tftp::kMinBlockSize, tftp::kMaxBlockSize)) return std::nullopt;
            line.server.limits.max_block_size = static_cast<std::uint32_t>(number);
        } else if (name == "--max-windowsize") {
            // The largest window a client can be granted; the burst ReadTransfer sends adapts
            // below it.
            if (!numeric(1, tftp::kMaxWindowSize)) return std::nullopt;
            line.server.limits.max_window_size = static_cast<std::uint32_t>(number);
        } else if (name == "--ready-fd") {
            // Descriptor 0 is refused, and the upper bound keeps the int cast exact.
            if (!numeric(1, std::numeric_limits<int>::max())) return std::nullopt;
            line.ready_fd = static_cast<int>(number);
        } else if (name == "--fixture") {
            *error = AddFixture(*value, line.server.fixtures);
            if (!error->empty()) return std::nullopt;
        } else if (name == "--bind-wait") {
            // Zero is allowed here, unlike --retry-timeout.
            if (!numeric(0, 600000)) return std::nullopt;
            line.server.bind_wait = std::chrono::milliseconds(number);
        } else {
            *error = "unknown option " + name;
            return std::nullopt;
        }
    }
    // Returned with help set too; the caller decides what to do with it.
    return line;
}

}  // namespace kx::tftpd
