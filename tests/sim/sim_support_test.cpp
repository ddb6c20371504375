// Options and the JSON record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/sim_options.h"
#include "sim/sim_record.h"

namespace kx::sim {
namespace {

// Mixes the "--key value" and "--key=value" forms; repeated --split-prompt options add to the
// list, and --garbage takes no value. The device IP keeps its default when only the server is
// given.
TEST(SimOptions, Accepted) {
    std::string error;
    const auto options = ParseSimOptions({"--name",
                                          "bench-2",
                                          "--record=/tmp/r.json",
                                          "--server-ip",
                                          "10.10.10.3",
                                          "--tftp-port",
                                          "6969",
                                          "--time-scale",
                                          "0.05",
                                          "--power-on",
                                          "signal",
                                          "--next-unit-after",
                                          "2000",
                                          "--cycles",
                                          "2",
                                          "--split-prompt",
                                          "menu@2",
                                          "--split-prompt",
                                          "cli",
                                          "--drop-prompt",
                                          "boot-banner",
                                          "--garbage",
                                          "--noise",
                                          "40",
                                          "--fail-fetch",
                                          "firmware@all",
                                          "--seed",
                                          "7"},
                                         &error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->link_name, "bench-2");
    EXPECT_EQ(options->record_path, "/tmp/r.json");
    EXPECT_EQ(options->boot_loader.server_ip, "10.10.10.3");
    EXPECT_EQ(options->boot_loader.device_ip, "10.10.10.123");
    EXPECT_EQ(options->tftp_port, 6969);
    EXPECT_DOUBLE_EQ(options->time_scale, 0.05);
    EXPECT_EQ(options->power_on, PowerOnTrigger::kSignal);
    EXPECT_EQ(options->next_unit_after_ms, 2000);
    EXPECT_EQ(options->cycles, 2);
    ASSERT_EQ(options->faults.split.size(), 2U);
    EXPECT_EQ(options->faults.split[0].showing, 2);
    EXPECT_EQ(options->faults.drop.size(), 1U);
    EXPECT_TRUE(options->faults.garbage);
    EXPECT_EQ(options->faults.noise_lines, 40);
    // firmware@all stores a fetch count of 0, as prompt rules store all.
    EXPECT_EQ(options->faults.fail_fetch.at(0).fetch, 0);
    EXPECT_EQ(options->faults.seed, 7U);

    // With no arguments: the default link name, TFTP port 69, power-on at start, and -1 for
    // next_unit_after_ms.
    const auto defaults = ParseSimOptions({}, &error);
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->link_name, "kx-unit-sim");
    EXPECT_EQ(defaults->tftp_port, 69);
    EXPECT_EQ(defaults->power_on, PowerOnTrigger::kStart);
    EXPECT_EQ(defaults->next_unit_after_ms, -1);
}

TEST(SimOptions, Refused) {
    // Each list must be refused with a message. The cases are an unknown option, a missing value,
    // names that are paths or start with a dot, ports 0 and 70000, a zero or non-numeric time
    // scale, an unknown trigger or rule, a value given to a flag, a negative cycle count and a
    // stray word.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"--name"},
        {"--name", "../x"},
        {"--name", ".hidden"},
        {"--name", "a/b"},
        {"--server-ip", "10.0.0"},
        {"--tftp-port", "0"},
        {"--tftp-port", "70000"},
        {"--time-scale", "0"},
        {"--time-scale", "fast"},
        {"--power-on", "later"},
        {"--split-prompt", "nope"},
        {"--fail-fetch", "kernel"},
        {"--garbage=yes"},
        {"--cycles", "-1"},
        {"stray"},
    };
    for (const auto& args : cases) {
        std::string error;
        // The first argument identifies the case in a failure message.
        EXPECT_FALSE(ParseSimOptions(args, &error)) << args[0];
        EXPECT_FALSE(error.empty()) << args[0];
    }
}

// The record's readers match events by these names: each type has its own,
// and each name leads back to its type.
TEST(SimRecord, EventNamesRoundTrip) {
    // One pair per event type, checked both ways.
    const std::vector<std::pair<EventType, const char*>> names = {
        {EventType::kPowerOn, "power_on"},
        {EventType::kPowerOff, "power_off"},
        {EventType::kInput, "input"},
        {EventType::kIgnored, "ignored"},
        {EventType::kPrompt, "prompt"},
        {EventType::kFetch, "fetch"},
        {EventType::kFlashWrite, "flash_write"},
        {EventType::kSetmac, "setmac"},
        {EventType::kErase, "erase"},
        {EventType::kUnknownCommand, "unknown_command"},
        {EventType::kReset, "reset"},
        {EventType::kBoot, "boot"},
        {EventType::kBricked, "bricked"},
    };
    for (const auto& [type, name] : names) {
        EXPECT_EQ(EventName(type), name);
        EXPECT_EQ(EventFromName(name), type) << name;
    }
    // Lookup is exact: the hyphenated spelling and the empty string are not names.
    EXPECT_FALSE(EventFromName("power-on"));
    EXPECT_FALSE(EventFromName(""));
}

TEST(SimRecord, JsonStringsCarryEveryByte) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "\"plain\""},
        {"say \"hi\"\\", R"("say \"hi\"\\")"},
        {"\r\n\t", R"("\r\n\t")"},
        {std::string("a\0b", 3), R"("a\u0000b")"},
        {"\x1b\x7f\xff", R"("\u001b\u007f\u00ff")"},
    };
    for (const auto& [bytes, json] : cases) {
        std::string out;
        AppendJsonString(out, bytes);
        EXPECT_EQ(out, json);
    }
}

// Events are grouped by power-on, with each power-on event starting a new unit in the summary.
TEST(SimRecord, SummaryPerPowerOn) {
    // Built with an empty path; only the in-memory JSON is read here.
    SimRecord record("");
    record.Add(Event{EventType::kPowerOn, {}}, 0);
    record.Add(Event{EventType::kSetmac, {}}.Add("ok", true).Add("mac", "00:11:22:33:44:55"), 10);
    record.Add(Event{EventType::kErase, {}}.Add("ok", true).Add("regions", "factory"), 20);
    record.Add(Event{EventType::kPowerOn, {}}, 30);
    record.Add(Event{EventType::kFetch, {}}.Add("file", "firmware.img").Add("ok", true), 40);
    record.Add(Event{EventType::kFlashWrite, {}}
                   .Add("image", "firmware")
                   .Add("ok", true)
                   .Add("size", std::int64_t{5}),
               50);
    EXPECT_EQ(record.power_on_count(), 2);
    const std::string json = record.ToJson();
    // The second unit's summary starts at this index text, so everything before it belongs to the
    // first unit.
    const auto second = json.find("{\"index\": 2");
    ASSERT_NE(second, std::string::npos);
    const std::string first_unit = json.substr(0, second);
    EXPECT_NE(first_unit.find("\"setmac\": {\"ok\": true, \"mac\": \"00:11:22:33:44:55\"}"),
              std::string::npos);
    // An ok erase of the factory region shows up as factory_erased true in that unit's summary.
    EXPECT_NE(first_unit.find("\"factory_erased\": true"), std::string::npos);
    // The second summary is taken up to the end of its line. It has a null setmac because no
    // setmac was recorded after the second power-on, and it names the fetched file.
    const std::string second_unit = json.substr(second, json.find('\n', second) - second);
    EXPECT_NE(second_unit.find("\"setmac\": null"), std::string::npos);
    EXPECT_NE(second_unit.find("\"file\": \"firmware.img\""), std::string::npos) << second_unit;
    // The event line itself records t_ms 40 under power-on 2, with its keys in this order.
    EXPECT_NE(json.find("{\"t_ms\": 40, \"power_on\": 2, \"type\": \"fetch\""), std::string::npos);
}

}  // namespace
}  // namespace kx::sim
