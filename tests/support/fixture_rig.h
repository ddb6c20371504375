// A bench of fixtures with every real part but the window: the fixtures'
// networks (FixtureNetwork), the real kx-tftpd serving a boot loader and a
// firmware image on every fixture's interface (--fixture NAME=IFACE), and one
// kx-unit-sim per fixture running in its unit's namespace, on a
// pseudo-terminal of its own, offering the PC's address and keeping the
// unit's factory address. Each simulator powers on at the first SIGUSR1.
// The end-to-end test and the bench's benchmark both build on it; they put
// the window on top (Fixtures() is what it is given).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/fixtures.h"
#include "tests/support/fixture_network.h"
#include "tests/support/tftpd_process.h"
#include "tests/support/unit_sim_process.h"

namespace kx::test {

struct FixtureRigOptions {
    int fixtures = 4;
    // The simulators' time scale (1: a real unit's own delays).
    std::string time_scale = "1";
    // Options every simulator gets, and those of fixture i only (faults).
    std::vector<std::string> sim_options;
    std::vector<std::vector<std::string>> fixture_sim_options;
    // Each simulator's JSON record and console copy (off for long runs).
    bool sim_records = true;
    std::size_t boot_loader_bytes = 150001;
    std::size_t firmware_bytes = std::size_t{1} << 20;
};

class FixtureRig {
  public:
    // Everything is made in dir (which must exist and outlive the rig).
    FixtureRig(const std::filesystem::path& dir, FixtureRigOptions options);
    ~FixtureRig();
    FixtureRig(const FixtureRig&) = delete;
    FixtureRig& operator=(const FixtureRig&) = delete;

    // Empty when every part runs; else what did not start.
    const std::string& error() const { return error_; }
    int size() const { return static_cast<int>(units_.size()); }
    static std::string Name(int i) { return "F" + std::to_string(i); }
    // The fixtures as the station's settings give them: name, the
    // simulator's port link, the PC's interface.
    std::vector<Fixture> Fixtures() const;

    UnitSimProcess& Unit(int i) { return *units_.at(static_cast<std::size_t>(i)); }
    const UnitSimProcess& Unit(int i) const { return *units_.at(static_cast<std::size_t>(i)); }
    ServerProcess& Companion() { return *companion_; }
    const FixtureNetwork& Network() const { return *network_; }
    const Bytes& BootLoader() const { return boot_loader_; }
    const Bytes& Firmware() const { return firmware_; }
    // kx-tftpd's log lines about fixture i's unit.
    std::vector<std::string> CompanionLines(int i) const;

  private:
    std::unique_ptr<FixtureNetwork> network_;
    std::unique_ptr<ServerProcess> companion_;
    std::vector<std::unique_ptr<UnitSimProcess>> units_;
    Bytes boot_loader_;
    Bytes firmware_;
    std::string error_;
};

}  // namespace kx::test
