/*
 * Drives the simulated boot loader through its console dialogue and checks what it prints, which
 * state it ends in, and which events and fetch requests it returns. Each test builds a BootLoader
 * and calls PowerOn. It then alternates Feed for typed bytes with FetchDone, which answers a load
 * the unit asked for. The helpers at the top pull printed text, events of one type and the first
 * fetch request out of the Steps those calls return. UnitAt types a prefix so that table cases can
 * start from the state it leaves. The tests cover menu keys, confirmations, address and file
 * prompts, the command line, failed loads, flash erases and power cycling.
 */
#include "sim/boot_loader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kx::sim {
namespace {

using State = BootLoader::State;

// Joins the text of write and prompt steps in order, so a test can search one string for
// everything shown on the console; record, fetch and other steps add nothing.
std::string Printed(const Steps& steps) {
    std::string text;
    for (const auto& step : steps) {
        if (step.kind == Step::Kind::kWrite || step.kind == Step::Kind::kPrompt) text += step.text;
    }
    return text;
}

// Keeps only record steps whose event has the given type, in the order they were returned; an
// empty vector means none was recorded.
std::vector<Event> Events(const Steps& steps, EventType type) {
    std::vector<Event> events;
    for (const auto& step : steps) {
        if (step.kind == Step::Kind::kRecord && step.event.type == type)
            events.push_back(step.event);
    }
    return events;
}

// Returns the request of the first fetch step, or nullopt when the output asked for no load; any
// later fetch step in the same output is not looked at.
std::optional<FetchRequest> FetchOf(const Steps& steps) {
    for (const auto& step : steps) {
        if (step.kind == Step::Kind::kFetch) return step.fetch;
    }
    return std::nullopt;
}

// Returns the marker "<absent>" for a missing key so that a failed comparison shows the gap
// instead of crashing; a present key must hold a string.
std::string Text(const Event& event, const std::string& key) {
    const auto* value = event.Find(key);
    return value == nullptr ? "<absent>" : std::get<std::string>(*value);
}

// A missing key counts as false, so a test expecting false cannot tell a false flag from an absent
// one.
bool Flag(const Event& event, const std::string& key) {
    const auto* value = event.Find(key);
    return value != nullptr && std::get<bool>(*value);
}

// Builds a fetch answer with only size and CRC set, which the tests treat as a load that arrived;
// the default CRC is what the boot event is later checked against as "1234abcd".
FetchResult Fetched(std::uint64_t size, std::uint32_t crc = 0x1234abcd) {
    FetchResult result;
    result.size = size;
    result.crc32 = crc;
    return result;
}

// One console exchange: bytes typed (or a fetch answered), the state the
// boot loader is then in, and a text that must appear in what it printed.
struct Exchange {
    // Bytes passed to Feed; ignored when fetch_answer is set.
    std::string typed;
    // When set, the row calls FetchDone with this answer instead of typing.
    std::optional<FetchResult> fetch_answer;
    // State the unit must be in right after the row.
    State state;
    // A substring that must occur somewhere in the printed text, not the whole output.
    std::string shown;
};

// A complete setmac line with a MAC, a quoted serial and a final value; the walk types it with a
// CR and expects each part back as a separate event field.
const std::string kSetmac = "setmac 00:11:22:33:44:55 \"KX1234567890ABCDEFG\" 61803398";

// Replays one whole session: load a boot loader image through menu 9, go to the command line with
// 4, set the MAC and erase one region, reset, then load firmware through menu 2 and boot it.
TEST(BootLoader, WalksTheStationsWholeDialogue) {
    BootLoader unit({});
    const Steps on = unit.PowerOn();
    ASSERT_EQ(unit.state(), State::kMenu);
    const std::string banner = Printed(on);
    EXPECT_NE(banner.find("U-Boot 1.1.3"), std::string::npos);
    // The banner must end with the menu question and no newline after it: the text after the last
    // CR LF is exactly the question, including its trailing space.
    EXPECT_EQ(banner.substr(banner.rfind("\r\n") + 2), "Please choose the operation: ");
    EXPECT_NE(banner.find("9: Load Boot Loader code then write to Flash via TFTP."),
              std::string::npos);

    // Each row is one call, and a row with empty typed and a fetch answer stands for a load
    // finishing. The 70000-byte answer is echoed as 11170 hex (65536 + 4464 = 0x10000 + 0x1170),
    // and the unit comes back to the menu. The 300000-byte firmware answer ends in kBooted
    // instead.
    const std::vector<Exchange> walk = {
        {"9",
         {},
         State::kConfirm,
         "Erase Boot Loader in Flash then burn new one. Are you sure?(Y/N)"},
        {"y", {}, State::kDeviceIp, "Input device IP (10.10.10.123) ==:"},
        {"\r", {}, State::kServerIp, "Input server IP (127.0.0.1) ==:"},
        {"\r", {}, State::kFileName, "Input Uboot filename (uboot.bin) ==:"},
        {"zxrouter.img\r", {}, State::kFetching, "Filename 'zxrouter.img'."},
        {"", Fetched(70000), State::kMenu, "Bytes transferred = 70000 (11170 hex)"},
        {"4", {}, State::kCli, "MT7628 # "},
        {kSetmac + "\r", {}, State::kCli, "Serial No: KX1234567890ABCDEFG"},
        {"spi erase 0x30000 10000\r", {}, State::kCli, "raspi_erase: offs:30000 len:10000"},
        {"reset\r", {}, State::kMenu, "Please choose the operation"},
        {"2", {}, State::kConfirm, "Erase Linux in Flash then burn new one. Are you sure?(Y/N)"},
        {"y", {}, State::kDeviceIp, "Input device IP"},
        {"\r", {}, State::kServerIp, "Input server IP"},
        {"\r", {}, State::kFileName, "Input Linux Kernel filename (root_uImage) ==:"},
        {"firmware.img\r", {}, State::kFetching, "Filename 'firmware.img'."},
        {"", Fetched(300000), State::kBooted, "## Booting image at bc050000 ..."},
    };
    // Input events from every row, in order; they are compared with the expected list after the
    // walk.
    std::vector<Event> inputs;
    for (std::size_t i = 0; i < walk.size(); ++i) {
        const auto& row = walk[i];
        // Puts the row index and typed text into every assertion message raised below.
        SCOPED_TRACE("exchange " + std::to_string(i) + " typed '" + row.typed + "'");
        // A row either answers the pending fetch or types bytes, never both.
        const Steps out =
            row.fetch_answer ? unit.FetchDone(*row.fetch_answer) : unit.Feed(row.typed);
        EXPECT_EQ(unit.state(), row.state);
        const std::string printed = Printed(out);
        EXPECT_NE(printed.find(row.shown), std::string::npos) << printed;
        for (auto& event : Events(out, EventType::kInput)) inputs.push_back(event);
        // The file-name row is where the unit asks for a load. Kind, server and file come from the
        // dialogue, and the server is the default because the row before only pressed CR.
        if (row.typed == "zxrouter.img\r") {
            const auto fetch = FetchOf(out);
            ASSERT_TRUE(fetch);
            EXPECT_EQ(fetch->kind, ImageKind::kBootLoader);
            EXPECT_EQ(fetch->server_ip, "127.0.0.1");
            EXPECT_EQ(fetch->file_name, "zxrouter.img");
        }
        // The event keeps the raw line without its CR and splits out the MAC, the serial without
        // its quotes, and the value.
        if (row.typed == kSetmac + "\r") {
            const auto setmac = Events(out, EventType::kSetmac);
            ASSERT_EQ(setmac.size(), 1U);
            EXPECT_TRUE(Flag(setmac[0], "ok"));
            EXPECT_EQ(Text(setmac[0], "line"), kSetmac);
            EXPECT_EQ(Text(setmac[0], "mac"), "00:11:22:33:44:55");
            EXPECT_EQ(Text(setmac[0], "sn"), "KX1234567890ABCDEFG");
            EXPECT_EQ(Text(setmac[0], "value"), "61803398");
        }
        // Only the firmware load boots. Its boot event carries the CRC as lowercase hex without a
        // prefix, so 0x1234abcd becomes "1234abcd".
        if (row.fetch_answer && row.state == State::kBooted) {
            const auto boots = Events(out, EventType::kBoot);
            ASSERT_EQ(boots.size(), 1U);
            EXPECT_EQ(Text(boots[0], "firmware"), "written");
            EXPECT_EQ(Text(boots[0], "crc32"), "1234abcd");
        }
    }
    // The fourteen replies, each recorded in the state it was received in.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"menu", "9"},
        {"confirm", "y"},
        {"device-ip", ""},
        {"server-ip", ""},
        {"uboot-file", "zxrouter.img"},
        {"menu", "4"},
        {"cli", kSetmac},
        {"cli", "spi erase 0x30000 10000"},
        {"cli", "reset"},
        {"menu", "2"},
        {"confirm", "y"},
        {"device-ip", ""},
        {"server-ip", ""},
        {"kernel-file", "firmware.img"}};
    // Sixteen rows give fourteen inputs because fetch answers record no input. A bare CR is
    // recorded as empty text, and line replies are recorded without their CR.
    ASSERT_EQ(inputs.size(), expected.size());
    // State names here are lowercase and hyphenated, such as device-ip and uboot-file, and name
    // the state the reply arrived in, not the one it led to.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(Text(inputs[i], "state"), expected[i].first) << i;
        EXPECT_EQ(Text(inputs[i], "text"), expected[i].second) << i;
    }
}

// Starts a unit and types its way to the given state.
BootLoader UnitAt(const std::string& typed) {
    BootLoader unit({});
    unit.PowerOn();
    // All of typed goes in one Feed call whose output is dropped, so events, prints and any fetch
    // request it produced are not visible to callers; only the state carries over.
    unit.Feed(typed);
    return unit;
}

// Each case makes a single Feed call from a state reached with UnitAt, covering key handling at
// the menu and the question, line editing, Ctrl-C, and the menu items that need no file.
TEST(BootLoader, KeysAndLines) {
    struct Case {
        const char* name;
        std::string before;
        std::string typed;
        State state;
        std::string shown;      // must appear in the output ("" for none at all)
        std::string file_name;  // the fetched name, when a fetch starts
        // Expected server in the fetch request, checked only when file_name is set.
        std::string server_ip;
    };
    // At the menu, x, CR, 5 and space do nothing, and at the question only y or n count as an
    // answer. CR LF ends one line, so the LF does not also accept the server default. Backspace
    // and DEL each remove one character, so "zxq", backspace and DEL leave "z" before
    // "xrouter.img" is added. Byte 0x03 abandons a load for the menu but only prints a mark at the
    // command line. A 4 typed while fetching is not acted on.
    const std::vector<Case> cases = {
        {"other keys at the menu do nothing", "", "x\r5 ", State::kMenu, "", "", ""},
        {"no at the question goes back to the menu", "9", "n", State::kMenu,
         "Please choose the operation", "", ""},
        {"other keys at the question are not an answer", "9", "q\r", State::kConfirm, "", "", ""},
        {"typed addresses replace the defaults", "9y", "10.0.0.9\r10.0.0.7\r\r", State::kFetching,
         "", "uboot.bin", "10.0.0.7"},
        {"a bad address is asked again", "9y", "10.0.0.300\r", State::kDeviceIp,
         "Invalid IP address '10.0.0.300'", "", ""},
        {"backspace edits the line", "9y\r\r",
         "zxq\b\x7f"
         "xrouter.img\r",
         State::kFetching, "\b \b", "zxrouter.img", "127.0.0.1"},
        {"CR LF ends one line only", "9y", "\r\n", State::kServerIp, "Input server IP", "", ""},
        {"Ctrl-C abandons the load", "2y\r", "10.1\x03", State::kMenu,
         "Please choose the operation", "", ""},
        {"Ctrl-C at the command line", "4", "res\x03", State::kCli, "<INTERRUPT>", "", ""},
        {"menu 1 loads to RAM without a question", "", "1", State::kDeviceIp, "Input device IP", "",
         ""},
        {"menu 3 boots what the flash holds", "", "3", State::kBooted,
         "## Booting image at bc050000", "", ""},
        {"menu 7 has no serial loader", "", "7", State::kMenu, "Serial download is not fitted", "",
         ""},
        {"typing during a load waits for its end", "9y\r\r", "zxrouter.img\r4", State::kFetching,
         "", "zxrouter.img", "127.0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BootLoader unit = UnitAt(c.before);
        const Steps out = unit.Feed(c.typed);
        EXPECT_EQ(unit.state(), c.state);
        const std::string printed = Printed(out);
        // With no expected text, a case checks only that the menu question was not printed again.
        // A fetching case with no text takes the else branch, where an empty find always matches.
        if (c.shown.empty() && c.state != State::kFetching) {
            EXPECT_EQ(printed.find("Please choose"), std::string::npos) << printed;
        } else {
            EXPECT_NE(printed.find(c.shown), std::string::npos) << printed;
        }
        const auto fetch = FetchOf(out);
        // A fetch must start exactly when the case names a file, so the Ctrl-C and bad-address
        // cases also prove no load was requested.
        EXPECT_EQ(fetch.has_value(), !c.file_name.empty());
        if (fetch) {
            EXPECT_EQ(fetch->file_name, c.file_name);
            EXPECT_EQ(fetch->server_ip, c.server_ip);
        }
    }
}

TEST(BootLoader, InputQueuedDuringALoadIsReadAfterIt) {
    // The whole dialogue, including the extra 4, goes in during UnitAt, so the unit is still
    // fetching when FetchDone is called here.
    BootLoader unit = UnitAt("9y\r\rzxrouter.img\r4");
    const Steps out = unit.FetchDone(Fetched(1000));
    EXPECT_EQ(unit.state(), State::kCli);  // reset, menu, then the queued "4"
    EXPECT_NE(Printed(out).find("MT7628 # "), std::string::npos);
}

// In kBooted the console takes no input, and the bytes are returned as one ignored event tagged
// with the state name.
TEST(BootLoader, IgnoredBytesAreRecordedWithTheirState) {
    BootLoader unit = UnitAt("3");
    ASSERT_EQ(unit.state(), State::kBooted);
    // The length argument keeps the embedded NUL, which a plain literal would end the string at.
    const auto ignored = Events(unit.Feed(std::string("a\0b", 3)), EventType::kIgnored);
    ASSERT_EQ(ignored.size(), 1U);
    EXPECT_EQ(Text(ignored[0], "state"), "booted");
    EXPECT_EQ(Text(ignored[0], "bytes"), std::string("a\0b", 3));
}

// Each case reaches kFetching and then gets either a failed transfer or an image the unit refuses;
// every case must land at the menu without booting or resetting.
TEST(BootLoader, FailedAndRefusedLoadsGoBackToTheMenu) {
    struct Case {
        const char* name;
        std::string before;
        FetchResult result;
        std::string shown;
        // Whether the fetch event reports ok: transport failures do not, while an empty or
        // oversized image did arrive and is refused afterwards.
        bool fetch_ok;
    };
    FetchResult missing;
    missing.outcome = FetchResult::Outcome::kServerError;
    missing.tftp_code = 1;
    missing.message = "File not found";
    FetchResult silent;
    silent.outcome = FetchResult::Outcome::kNoAnswer;
    silent.message = "Timeout was reached";
    // Only the outcome is set; the message the case checks is printed by the unit itself.
    FetchResult huge;
    huge.outcome = FetchResult::Outcome::kTooLarge;
    // The oversize cases use one byte over each image kind's own maximum, so the two limits are
    // checked separately.
    const std::vector<Case> cases = {
        {"missing file", "9y\r\rzxrouter.img\r", missing, "TFTP error: 'File not found' (1)",
         false},
        {"no server", "2y\r\rfirmware.img\r", silent, "Retry count exceeded; starting again",
         false},
        {"beyond the load area", "2y\r\rfirmware.img\r", huge, "larger than the load area", false},
        {"empty image", "9y\r\rzxrouter.img\r", Fetched(0), "Error: empty image", true},
        {"boot loader too big", "9y\r\rzxrouter.img\r", Fetched(kBootLoaderMax + 1),
         "Error: image too large", true},
        {"firmware too big", "2y\r\rfirmware.img\r", Fetched(kFirmwareMax + 1),
         "Error: image too large", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BootLoader unit = UnitAt(c.before);
        // Stops the case if its before string no longer reaches the fetch, since the answer would
        // then mean nothing.
        ASSERT_EQ(unit.state(), State::kFetching);
        const Steps out = unit.FetchDone(c.result);
        EXPECT_EQ(unit.state(), State::kMenu);
        const std::string printed = Printed(out);
        EXPECT_NE(printed.find(c.shown), std::string::npos) << printed;
        EXPECT_NE(printed.find("Please choose the operation"), std::string::npos);
        EXPECT_TRUE(Events(out, EventType::kBoot).empty());
        EXPECT_TRUE(Events(out, EventType::kReset).empty());
        const auto fetches = Events(out, EventType::kFetch);
        // Exactly one fetch event is recorded whatever the outcome.
        ASSERT_EQ(fetches.size(), 1U);
        EXPECT_EQ(Flag(fetches[0], "ok"), c.fetch_ok);
    }
}

// Each line is typed at the command line of a fresh unit. The test checks the output, the trailing
// prompt, and the single event the line records.
TEST(BootLoader, CommandLine) {
    struct Case {
        std::string line;
        std::string shown;
        std::optional<EventType> event;  // the event recorded, if any
        bool ok;
        std::string detail_key;
        std::string detail;
    };
    // setmac keeps the MAC's letter case, keeps spaces inside quotes, and names a malformed MAC in
    // its error. spi erase reads offset and length as hex with or without 0x, so "40000 0x20000"
    // spans factory and firmware. An offset off the 0x10000 grid or a range past the flash end is
    // refused but still recorded. spi read, help, printenv and an empty line record nothing.
    const std::vector<Case> cases = {
        {"setmac 00:11:22:aa:BB:cc \"SN 1\" 61803398", "WAN MAC  : 00:11:22:aa:BB:cc",
         EventType::kSetmac, true, "sn", "SN 1"},
        {"setmac  \"\" 61803398", "Usage:", EventType::kSetmac, false, "line",
         "setmac  \"\" 61803398"},
        {"setmac 00:11:22:33:44:5G \"SN\" 1", "invalid MAC address", EventType::kSetmac, false,
         "error", "invalid MAC address '00:11:22:33:44:5G'"},
        {"setmac 00:11:22:33:44:55 \"SN\" 6180339x", "invalid value", EventType::kSetmac, false, "",
         ""},
        {"spi erase 0x30000 10000", "raspi_erase: offs:30000 len:10000", EventType::kErase, true,
         "regions", "u-boot-env"},
        {"spi erase 40000 0x20000", "raspi_erase", EventType::kErase, true, "regions",
         "factory,firmware"},
        {"spi erase 0x30001 10000", "multiples of 0x10000", EventType::kErase, false, "offset",
         "0x30001"},
        {"spi erase 0xff0000 20000", "inside the 0x1000000 bytes", EventType::kErase, false, "",
         ""},
        {"spi read 0 10", "Usage:", std::nullopt, false, "", ""},
        {"frob 1 2", "Unknown command 'frob' - try 'help'", EventType::kUnknownCommand, false,
         "line", "frob 1 2"},
        {"help", "setmac  - set WAN MAC address and serial number", std::nullopt, false, "", ""},
        {"printenv", "serverip=127.0.0.1", std::nullopt, false, "", ""},
        {"", "MT7628 # ", std::nullopt, false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        BootLoader unit = UnitAt("4");
        const Steps out = unit.Feed(c.line + "\r");
        EXPECT_EQ(unit.state(), State::kCli);
        const std::string printed = Printed(out);
        EXPECT_NE(printed.find(c.shown), std::string::npos) << printed;
        // The output must end with the nine-character command prompt whatever the command did, so
        // the unit is ready for the next line.
        EXPECT_EQ(printed.substr(printed.size() - 9), "MT7628 # ");
        if (!c.event) continue;
        const auto events = Events(out, *c.event);
        ASSERT_EQ(events.size(), 1U);
        // Unknown-command events are not checked for an ok flag.
        if (c.event != EventType::kUnknownCommand) {
            EXPECT_EQ(Flag(events[0], "ok"), c.ok);
        }
        // An empty detail_key means the case checks no event field.
        if (!c.detail_key.empty()) {
            EXPECT_EQ(Text(events[0], c.detail_key), c.detail);
        }
    }
}

// Erasing at 0x50000 hits the firmware area, so bootm finds no image and stays at the command
// line. Erasing block 0 then removes the boot loader, so reset leaves the unit off with a bricked
// event and no banner.
TEST(BootLoader, ErasingWhatBootsHasConsequences) {
    BootLoader unit = UnitAt("4");
    unit.Feed("spi erase 0x50000 10000\r");
    const std::string printed = Printed(unit.Feed("bootm\r"));
    EXPECT_NE(printed.find("Bad Magic Number"), std::string::npos);
    EXPECT_EQ(unit.state(), State::kCli);

    unit.Feed("spi erase 0 10000\r");
    const Steps out = unit.Feed("reset\r");
    EXPECT_EQ(unit.state(), State::kOff);  // nothing left to start
    EXPECT_EQ(Events(out, EventType::kBricked).size(), 1U);
    EXPECT_EQ(Printed(out).find("U-Boot"), std::string::npos);
}

TEST(BootLoader, PowerCycleStartsAFreshUnit) {
    BootLoader unit = UnitAt("9y10.0.0.5\r");
    ASSERT_EQ(unit.state(), State::kServerIp);
    EXPECT_EQ(Events(unit.PowerOff(), EventType::kPowerOff).size(), 1U);
    EXPECT_EQ(unit.state(), State::kOff);
    // Feed while off returns no steps at all, not even an ignored event.
    EXPECT_TRUE(unit.Feed("9").empty());  // nobody home
    const Steps on = unit.PowerOn();
    EXPECT_EQ(Events(on, EventType::kPowerOn).size(), 1U);
    EXPECT_EQ(unit.state(), State::kMenu);
    const std::string printed = Printed(unit.Feed("9y"));
    EXPECT_NE(printed.find("Input device IP (10.10.10.123)"), std::string::npos);
}

}  // namespace
}  // namespace kx::sim
