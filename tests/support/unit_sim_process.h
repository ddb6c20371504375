// kx-unit-sim as a child process, and a reader of the JSON record it keeps.
// The unit's console is a pseudo-terminal announced by a link in the
// station's port directory of this process's runtime folder (use a
// PrivateRuntimeFolder, or a test main that makes one).
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <QJsonObject>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/sim_event.h"

namespace kx::test {

// One input the unit took, as its record holds it.
struct SimInput {
    int power_on = 0;
    std::string state;  // the boot loader's state that took it
    std::string bytes;  // text and line end
};

// The record file, read afresh at each call (the simulator renames a whole
// new file over the old one).
class UnitSimRecord {
  public:
    explicit UnitSimRecord(std::filesystem::path path) : path_(std::move(path)) {}

    QJsonObject Whole() const;
    std::vector<SimInput> Inputs() const;
    // Events of the given type, in order.
    std::vector<QJsonObject> Events(kx::sim::EventType type) const;
    int PowerOns() const;

  private:
    std::filesystem::path path_;
};

class UnitSimProcess {
  public:
    // Starts kx-unit-sim as unit name, fetching from 127.0.0.1:tftpPort, its
    // record, output and console copy in dir, with the options given added; waits until its
    // port link is in place. A launcher (e.g. `ip netns exec NS`) that execs
    // the simulator in its place goes before it. Without keep_record the
    // simulator keeps neither record nor console copy (a long run's record,
    // rewritten whole at every event, would cost more than the unit).
    UnitSimProcess(const std::string& name, const std::filesystem::path& dir,
                   std::uint16_t tftp_port, const std::vector<std::string>& options = {},
                   const std::vector<std::string>& launcher = {}, bool keep_record = true);
    ~UnitSimProcess();
    UnitSimProcess(const UnitSimProcess&) = delete;
    UnitSimProcess& operator=(const UnitSimProcess&) = delete;

    // The link announced in the station's port directory (empty on failure).
    const std::string& Link() const { return link_; }
    void Signal(int signal) const;
    // SIGKILL and reap: the far end of the port vanishes, link left behind.
    void Kill();
    // Power on, or power-cycle a unit that is on (with --power-on signal).
    void PowerCycle() const { Signal(SIGUSR1); }

    const UnitSimRecord& Reader() const { return record_; }
    QJsonObject Record() const { return record_.Whole(); }
    std::vector<SimInput> Inputs() const { return record_.Inputs(); }
    std::vector<QJsonObject> Events(kx::sim::EventType type) const { return record_.Events(type); }
    int PowerOns() const { return record_.PowerOns(); }
    std::string Output() const;
    // Every byte the unit printed, in order (--console-copy).
    std::string ConsoleCopy() const;

  private:
    UnitSimRecord record_;
    std::filesystem::path output_;
    std::filesystem::path console_copy_;
    std::string link_;
    pid_t pid_ = -1;
};

}  // namespace kx::test
