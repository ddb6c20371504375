// Shared parts of the window tests: a pseudo-terminal that stands for the
// router's serial console, and a fixture that shows the real main window on
// the offscreen platform.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/station_records.h"
#include "console/Unit1.h"
#include "station/unit_session.h"
#include "tests/support/pty_ends.h"
#include "tests/support/wait_for.h"

namespace kx::test {

// The unit session a TestStation shows, made before the window.
struct SessionHolder {
    explicit SessionHolder(int reply_delay_ms) : Session(reply_delay_ms) {}
    UnitSession Session;
};

// The window as the program wires it: a unit session, the real window that
// shows it and the records that listen to it (off until Records.Start).
// reply_delay_ms shortens the session's waits.
class TestStation : private SessionHolder, public TForm_zelkor {
  public:
    explicit TestStation(std::function<void()> restart_tftp_server = {},
                         int reply_delay_ms = kReplyDelayMs)
        : SessionHolder(reply_delay_ms),
          TForm_zelkor(Session, std::move(restart_tftp_server)),
          Records(Session, *this) {}

    TStationRecords Records;
};

// A pseudo-terminal. The station opens SlavePath() as its port; the test
// plays the router on the master side.
class PseudoTerminal {
  public:
    PseudoTerminal() = default;
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    const std::string& SlavePath() const { return ends_.SlaveName(); }
    // What the router prints.
    void Write(const std::string& bytes);
    // Reads what the station sent until it ends with `ending` or the time is
    // up, processing Qt events meanwhile. Returns everything read.
    std::string ReadUntil(const std::string& ending, std::chrono::milliseconds timeout);
    // Everything the station sent within `span`.
    std::string ReadFor(std::chrono::milliseconds span);
    // The far end goes away: the station's side sees a hang-up.
    void Vanish() { ends_.CloseMaster(); }

  private:
    std::string ReadAvailable();
    PtyEnds ends_;
};

// Runs Qt events until condition() holds or the time is up (WaitFor with
// Qt's event loop as the pause).
bool WaitForEvents(const std::function<bool()>& condition,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Chooses `port` in the port list (adding it when missing) and opens it.
    void OpenPort(const std::string& port);
    // Sends text as keystrokes to whichever control has the focus.
    static void TypeIntoFocus(const QString& text, int delayMs = -1);

    std::unique_ptr<TestStation> form;
    int restarts = 0;
    // The console script's size when the companion restart ran.
    std::size_t rowsAtRestart = 0;
};

}  // namespace kx::test
