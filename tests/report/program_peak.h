// The report's memory tests' one way of running kx-station-report: to its
// end, standard output let go, with its peak resident memory from wait4.
// A child's peak counts the memory it shared with its parent before exec: the
// parent's own peak is first brought down to what it holds now
// (/proc/self/clear_refs), and the tests keep that small. What a sanitizer
// keeps back of freed memory is not the program's: its quarantine is kept
// small in the child.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace kx::test {

struct PeakRun {
    int exit_code = -1;  // -1: did not run or did not exit
    double peak_mib = 0;
};

// Runs arguments (the program first) with this process's environment, the
// variables of set ("NAME=value") put over it.
inline PeakRun RunForPeak(std::vector<std::string> arguments, std::vector<std::string> set) {
    std::string asan = "ASAN_OPTIONS=quarantine_size_mb=1";
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string text = *variable;
        const std::string name = text.substr(0, text.find('=') + 1);
        bool replaced = name == "ASAN_OPTIONS=";
        for (const std::string& mine : set) replaced = replaced || mine.starts_with(name);
        if (name == "ASAN_OPTIONS=") asan = text + ":quarantine_size_mb=1";
        if (!replaced) environment.push_back(text);
    }
    environment.insert(environment.end(), set.begin(), set.end());
    environment.push_back(asan);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::ofstream("/proc/self/clear_refs") << "5";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    PeakRun ran;
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        rusage usage{};
        if (wait4(child, &status, 0, &usage) == child && WIFEXITED(status)) {
            ran.exit_code = WEXITSTATUS(status);
            ran.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return ran;
}

}  // namespace kx::test
