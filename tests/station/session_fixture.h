// A unit session, shown (its script built), with a recording listener that
// is also its driver.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "station/unit_session.h"
#include "tests/station/recording_listener.h"

namespace kx::test {

inline constexpr std::string_view kWan = "00:11:22:AA:BB:CC";
inline constexpr std::string_view kSn = "KXR818V2A2612000001";  // 19 characters

class SessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        session.AddListener(host);
        session.SetDriver(&host);
        session.Shown();
        host.ops.clear();
    }

    void Feed(std::string_view bytes) { session.Received(bytes); }

    // The driver's delay ends.
    void Elapse() {
        ASSERT_TRUE(host.delayPending);
        host.delayPending = false;
        session.ReplyDelayElapsed();
    }

    // The operator's fields now hold wan and sn (as typed or pasted).
    void Fields(std::string_view wan, std::string_view sn) {
        session.WanTextChanged(wan);
        session.SnTextChanged(sn);
    }

    // The operator scans a unit and the serial number settles: accepted.
    void AcceptUnit() {
        Fields(kWan, kSn);
        session.SnSettled();
        ASSERT_TRUE(state.StartPending) << "not accepted";
        host.ops.clear();
    }

    // Operations recorded from index `from` on.
    std::vector<std::string> OpsSince(std::size_t from) const {
        return {host.ops.begin() + static_cast<std::ptrdiff_t>(from), host.ops.end()};
    }

    RecordingListener host;
    UnitSession session;
    StationState& state = session.state();
    ConsoleScript& script = session.script();
};

}  // namespace kx::test
