#include "tests/support/fixture_network.h"

#include <unistd.h>

#include <fstream>

#include "tests/support/tftpd_process.h"

namespace kx::test {
namespace {

// Real root, not root of a user namespace: /proc/self/uid_map maps all.
bool IsRealRoot() {
    std::ifstream map("/proc/self/uid_map");
    std::string inside;
    std::string outside;
    std::string count;
    map >> inside >> outside >> count;
    return ::geteuid() == 0 && inside == "0" && outside == "0" && count == "4294967295";
}

std::string Joined(const std::vector<std::string>& argv) {
    std::string text;
    for (const std::string& word : argv) text += (text.empty() ? "" : " ") + word;
    return text;
}

}  // namespace

std::string FixtureNetwork::Unavailable() {
    if (!IsRealRoot()) return "needs root outside a user namespace (ip netns)";
    if (RunCommand({"ip", "netns", "list"}) != 0) return "`ip netns` is not available";
    return {};
}

FixtureNetwork::FixtureNetwork(int fixtures, std::string pc_prefix)
    : pc_prefix_(std::move(pc_prefix)) {
    for (int i = 0; i < fixtures && error_.empty(); ++i) {
        RunCommand({"ip", "netns", "del", Namespace(i)});  // left by a crashed run
        if (!Run({"ip", "netns", "add", Namespace(i)})) break;
        made_ = i + 1;
        Plug(i);
    }
}

FixtureNetwork::~FixtureNetwork() {
    // Deleting a namespace deletes the unit's end, and with it the pair.
    for (int i = 0; i < made_; ++i) RunCommand({"ip", "netns", "del", Namespace(i)});
}

std::string FixtureNetwork::Namespace(int i) const {
    return "kx-fixture-" + std::to_string(::getpid()) + "-" + std::to_string(i);
}

std::vector<std::string> FixtureNetwork::InUnit(int i, const std::vector<std::string>& argv) const {
    std::vector<std::string> all = {"ip", "netns", "exec", Namespace(i)};
    all.insert(all.end(), argv.begin(), argv.end());
    return all;
}

std::vector<std::string> FixtureNetwork::TftpdFixtures(
    const std::vector<std::string>& names) const {
    std::vector<std::string> options;
    for (std::size_t i = 0; i < names.size(); ++i) {
        options.insert(options.end(),
                       {"--fixture", names[i] + "=" + PcInterface(static_cast<int>(i))});
    }
    return options;
}

bool FixtureNetwork::Run(const std::vector<std::string>& argv) {
    if (!error_.empty()) return false;
    if (RunCommand(argv) != 0) error_ = "failed: " + Joined(argv);
    return error_.empty();
}

bool FixtureNetwork::Plug(int i) {
    const std::string pc = PcInterface(i);
    const std::string unit = "kxunit" + std::to_string(i);
    const std::string prefix = "/" + std::to_string(kPrefixLength);
    return Run({"ip", "link", "add", pc, "type", "veth", "peer", "name", unit}) &&
           Run({"ip", "link", "set", unit, "netns", Namespace(i)}) &&
           Run({"ip", "addr", "add", kPcAddress + prefix, "dev", pc}) &&
           Run({"ip", "link", "set", pc, "up"}) &&
           Run(InUnit(i, {"ip", "link", "set", "lo", "up"})) &&
           Run(InUnit(i, {"ip", "addr", "add", kUnitAddress + prefix, "dev", unit})) &&
           Run(InUnit(i, {"ip", "link", "set", unit, "up"}));
}

}  // namespace kx::test
