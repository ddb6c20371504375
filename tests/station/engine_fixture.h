// A built script, a fresh state and a recording host around one engine.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "console_script.h"
#include "fake_host.h"
#include "script_engine.h"
#include "station_state.h"

namespace kx::test {

inline constexpr std::string_view kWan = "00:11:22:AA:BB:CC";
inline constexpr std::string_view kSn = "KXR818V2A2612000001";  // 19 characters

class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override { script.Build(); }

    void Feed(std::string_view bytes) {
        engine.Comm1ReceiveData(bytes.data(), static_cast<std::uint16_t>(bytes.size()));
    }

    // The host's delay ends.
    void Elapse() {
        ASSERT_TRUE(host.delayPending);
        host.delayPending = false;
        engine.ReplyDelayElapsed();
    }

    // What Timer3Timer does when it accepts a unit.
    void AcceptUnit() {
        host.wan = kWan;
        host.sn = kSn;
        state.StepIndex = 0;
        state.StartPending = true;
    }

    // Operations recorded from index `from` on.
    std::vector<std::string> OpsSince(std::size_t from) const {
        return {host.ops.begin() + static_cast<std::ptrdiff_t>(from), host.ops.end()};
    }

    StationState state;
    ConsoleScript script;
    FakeHost host;
    ScriptEngine engine{state, script, host};
};

}  // namespace kx::test
