#include "tests/support/fixture_rig.h"

#include <sstream>

namespace kx::test {

FixtureRig::FixtureRig(const std::filesystem::path& dir, FixtureRigOptions options) {
    network_ = std::make_unique<FixtureNetwork>(options.fixtures);
    if (!network_->error().empty()) {
        error_ = network_->error();
        return;
    }
    const std::filesystem::path served = dir / "served";
    std::filesystem::create_directories(served);
    boot_loader_ = Pattern(options.boot_loader_bytes, 3);
    firmware_ = Pattern(options.firmware_bytes, 5);
    WriteFile(served / "zxrouter.img", boot_loader_);
    WriteFile(served / "firmware.img", firmware_);
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(options.fixtures));
    for (int i = 0; i < options.fixtures; ++i) names.push_back(Name(i));
    std::vector<std::string> serve = network_->TftpdFixtures(names);
    serve.insert(serve.end(), {"--address", "0.0.0.0"});
    companion_ = std::make_unique<ServerProcess>(served, dir, serve);
    if (!companion_->ready()) {
        error_ = "kx-tftpd did not start: " + ReadText(dir / "kx-tftpd.out") + companion_->Log();
        return;
    }
    for (int i = 0; i < options.fixtures; ++i) {
        std::vector<std::string> sim = {
            "--server-ip",  FixtureNetwork::kPcAddress, "--device-ip", FixtureNetwork::kUnitAddress,
            "--time-scale", options.time_scale,         "--power-on",  "signal"};
        sim.insert(sim.end(), options.sim_options.begin(), options.sim_options.end());
        if (static_cast<std::size_t>(i) < options.fixture_sim_options.size()) {
            const auto& own = options.fixture_sim_options[static_cast<std::size_t>(i)];
            sim.insert(sim.end(), own.begin(), own.end());
        }
        units_.push_back(
            std::make_unique<UnitSimProcess>("unit-" + Name(i), dir, companion_->port(), sim,
                                             network_->InUnit(i), options.sim_records));
        if (units_.back()->Link().empty()) {
            error_ =
                "kx-unit-sim of fixture " + Name(i) + " did not start: " + units_.back()->Output();
            return;
        }
    }
}

// The simulators go before the server and the networks they use.
FixtureRig::~FixtureRig() {
    units_.clear();
    companion_.reset();
    network_.reset();
}

std::vector<Fixture> FixtureRig::Fixtures() const {
    std::vector<Fixture> fixtures;
    fixtures.reserve(units_.size());
    for (int i = 0; i < size(); ++i) {
        fixtures.push_back({Name(i), Unit(i).Link(), network_->PcInterface(i)});
    }
    return fixtures;
}

std::vector<std::string> FixtureRig::CompanionLines(int i) const {
    const std::string about = "fixture " + Name(i) + ": " + FixtureNetwork::kUnitAddress + ":";
    std::vector<std::string> lines;
    std::istringstream log(companion_->Log());
    for (std::string line; std::getline(log, line);) {
        if (line.find(about) != std::string::npos) lines.push_back(line);
    }
    return lines;
}

}  // namespace kx::test
