// Command-line options of kx-unit-sim.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/boot_loader.h"
#include "sim/faults.h"

namespace kx::sim {

enum class PowerOnTrigger {
    kStart,   // at once
    kOpen,    // when something opens the unit's console (the station opens the port)
    kSignal,  // on SIGUSR1
};

struct SimOptions {
    bool help = false;
    std::string link_name = "kx-unit-sim";
    std::string record_path;        // empty: no record file
    std::string console_copy_path;  // empty: no copy of the console output
    BootLoaderSettings boot_loader;
    int tftp_port = 69;
    int tftp_timeout_ms = 5000;
    double time_scale = 1.0;
    PowerOnTrigger power_on = PowerOnTrigger::kStart;
    int power_on_delay_ms = 0;
    int next_unit_after_ms = -1;  // < 0: stay quiet after a boot
    int cycles = 0;               // end after this many boots; 0: never
    FaultPlan faults;
};

// Parses argv[1..]; on a bad option returns nothing and says why.
std::optional<SimOptions> ParseSimOptions(const std::vector<std::string>& args, std::string* error);

// The text of --help.
std::string SimUsage();

}  // namespace kx::sim
