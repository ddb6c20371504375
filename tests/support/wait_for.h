// Waiting in tests: every wait is a hang guard, never a speed requirement.
#pragma once

#include <chrono>
#include <functional>

namespace kx::test {

// Checks condition until it holds or timeout passes; between checks runs
// pause (by default a 10 ms sleep). True when the condition held.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds timeout = std::chrono::seconds(20),
             const std::function<void()>& pause = {});

}  // namespace kx::test
