// The networks of a bench of fixtures, wired as a real bench is: for each
// fixture a veth pair, the PC's end in the calling process's network
// namespace and the unit's end in a namespace of its own. Every PC end has
// the same address and every unit end the same unit address, so only the
// interface a request comes in on tells two units apart.
//
// Named namespaces need real root (ip netns mounts them). Run the caller in a
// private network namespace of its own (tests/support/in_private_network.py),
// so that the PC ends and kx-tftpd's port stay out of the machine's network.
#pragma once

#include <string>
#include <vector>

namespace kx::test {

class FixtureNetwork {
  public:
    static constexpr const char* kPcAddress = "192.168.1.10";
    static constexpr const char* kUnitAddress = "192.168.1.123";
    static constexpr int kPrefixLength = 24;

    // Why a bench's networks cannot be made here (not real root, no
    // `ip netns`), or empty when they can.
    static std::string Unavailable();

    // Makes fixtures networks, PC ends named pc_prefix + 0, 1, ...
    explicit FixtureNetwork(int fixtures, std::string pc_prefix = "fx");
    ~FixtureNetwork();
    FixtureNetwork(const FixtureNetwork&) = delete;
    FixtureNetwork& operator=(const FixtureNetwork&) = delete;

    // Empty when every network is in place; else the command that failed.
    const std::string& error() const { return error_; }
    int size() const { return made_; }

    // Fixture i's interface on the PC (fx0, fx1, ...) and its unit's namespace.
    std::string PcInterface(int i) const { return pc_prefix_ + std::to_string(i); }
    std::string Namespace(int i) const;
    // argv run in fixture i's unit namespace.
    std::vector<std::string> InUnit(int i, const std::vector<std::string>& argv = {}) const;
    // kx-tftpd's --fixture NAME=IFACE for each fixture, names[i] on fixture i.
    std::vector<std::string> TftpdFixtures(const std::vector<std::string>& names) const;

  private:
    bool Run(const std::vector<std::string>& argv);
    bool Plug(int i);

    std::string pc_prefix_;
    std::string error_;
    int made_ = 0;
};

}  // namespace kx::test
