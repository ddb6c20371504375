// UnitSession: one unit's life at the bench, in plain C++.
//
// It owns the station's state, the console script and its walk (the script
// engine), the identity being entered (the WAN and serial-number texts, the
// model), the accepted identity, the error list, the held chunks of a
// pending reply wait, the verdict and counters, and the run clock.
//
// It is told what happens, one event at a time in the user-interface
// thread: the window shown, a field's text changed, the serial number
// settled (the debounce elapsed), a model chosen, the port opened or closed,
// a reset, bytes received, the reply wait elapsed, a clock tick, the window
// closing. It tells its listeners what it decided, in order, and asks its
// driver to send bytes and to time the reply wait.
//
// A text change equal to the text the session holds is the echo of the
// session's own change (the window setting a field) and does nothing.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "station/console_script.h"
#include "station/script_engine.h"
#include "station/station_host.h"
#include "station/station_state.h"
#include "station/unit_listener.h"

namespace kx {

class UnitSession : private StationHost {
  public:
    explicit UnitSession(int reply_delay_ms = kReplyDelayMs);
    ~UnitSession() override = default;
    UnitSession(const UnitSession&) = delete;
    UnitSession& operator=(const UnitSession&) = delete;

    // Listeners hear every event in the order they were added.
    void AddListener(UnitListener& listener);
    void RemoveListener(UnitListener& listener);
    // Without a driver, sends are refused and waits never end.
    void SetDriver(UnitDriver* driver);

    // The window is first shown: builds the script, runs after_script_built
    // (the companion's restart), then readies the station for a unit.
    void Shown(const std::function<void()>& after_script_built = {});
    void WanTextChanged(std::string_view text);
    void SnTextChanged(std::string_view text);
    // The serial number stopped changing: a complete scan is accepted, or
    // refused with an error.
    void SnSettled();
    void ModelChosen(std::string_view text);
    // The port the unit is on (also before it opens).
    void PortNamed(std::string_view port_name);
    void PortOpened(std::string_view port_name);
    void PortClosed();
    void Reset();
    // Bytes from the port: told to the listeners as received, then walked
    // through the script.
    void Received(std::string_view bytes);
    void ReplyDelayElapsed();
    void ClockTick();
    void WindowClosing();
    // Appends text to the error list: any text there fails the unit.
    void AppendErrors(std::string_view text);

    const StationState& state() const { return state_; }
    // For a test or a bench that puts the station at a given point.
    StationState& state() { return state_; }
    const ConsoleScript& script() const { return script_; }
    ConsoleScript& script() { return script_; }
    bool ReplyDelayPending() const { return engine_.ReplyDelayPending(); }
    int ReplyDelayMs() const { return engine_.ReplyDelayMs(); }

    const std::string& wan_text() const { return wan_; }
    const std::string& sn_text() const { return sn_; }
    const std::string& model() const { return model_; }
    const std::string& port() const { return port_; }
    const std::string& errors() const { return errors_; }
    // A scan is accepted and its unit has neither ended nor been judged.
    bool accepted() const { return accepted_; }
    // The run clock counts (a unit is running).
    bool RunClockRunning() const { return run_clock_running_; }
    // Whether the session last enabled control (the window's state of it);
    // before any decision, as the window starts: the WAN field disabled.
    bool EntryEnabled(EntryControl control) const {
        return entry_enabled_.at(static_cast<std::size_t>(control));
    }
    // Between PortOpened and PortClosed.
    bool PortOpen() const { return port_open_; }

  private:
    // The engine's view of the session.
    void AppendLog(std::string_view bytes) override;
    void ReplaceLog(std::string_view bytes) override;
    bool ErrorListHasText() const override;
    void SetStatusWord(std::string_view word, Rgb colour) override;
    void GiveVerdict(UnitVerdict verdict) override;
    void SetStatusPanel(int panel, std::string_view text) override;
    void SetRunClockEnabled(bool enabled) override;
    std::string EntryText(EntryField field) const override;
    void ReadyEntryFields() override;
    void UnitProgrammed(std::string_view wan, std::string_view sn) override;
    bool SendData(std::string_view bytes) override;
    void StartReplyDelay(int milliseconds) override;
    void CancelReplyDelay() override;

    template <typename Event>
    void Tell(const Event& event) {
        for (UnitListener* listener : listeners_) event(*listener);
    }
    void WanChanged();
    void Accept();
    void SetEntryText(EntryField field, std::string text);
    void Enable(EntryControl control, bool enabled);
    void ClearLogAndErrors();
    void EndUnit(UnitEnd cause);
    void ShowRunClock();
    std::string ErrorText() const;

    StationState state_;
    ConsoleScript script_;
    ScriptEngine engine_;
    std::vector<UnitListener*> listeners_;
    UnitDriver* driver_ = nullptr;
    std::string wan_;
    std::string sn_;
    std::string model_;
    std::string port_;
    std::string errors_;
    bool accepted_ = false;
    bool run_clock_running_ = false;
    bool port_open_ = false;
    std::array<bool, 3> entry_enabled_ = {true, false, true};  // model, WAN, SN
    // What the last programming command carried.
    std::string programmed_wan_;
    std::string programmed_sn_;
};

}  // namespace kx
