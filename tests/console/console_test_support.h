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

#include "Unit1.h"
#include "pty_ends.h"
#include "wait_for.h"

namespace kx::test {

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

    std::unique_ptr<TForm_zelkor> form;
    int restarts = 0;
    // The console script's size when the companion restart ran.
    std::size_t rowsAtRestart = 0;
};

}  // namespace kx::test
