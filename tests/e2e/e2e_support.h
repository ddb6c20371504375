// End-to-end tests run every real part of a bench: the station's window on
// the offscreen platform with its serial link, the companion kx-tftpd on
// loopback serving two images from a private folder, and kx-unit-sim playing
// a unit on a pseudo-terminal announced in this process's private runtime
// directory. The simulator runs at a small time scale and powers on only when
// the test sends it SIGUSR1, after the unit has been scanned; its JSON record
// tells what the unit received and wrote.
//
// Every wait here is a hang guard only: a loaded machine may be slow, never
// wrong.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <QJsonObject>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/sim_event.h"
#include "tests/console/console_test_support.h"
#include "tests/support/tftpd_process.h"
#include "tests/support/unit_sim_process.h"

namespace kx::test {

using namespace std::chrono_literals;

// Long enough for a whole unit (two 8 s waits) on a loaded sanitizer build.
inline constexpr std::chrono::milliseconds kUnitGuard = 180s;
inline constexpr std::chrono::milliseconds kStepGuard = 60s;

// "setmac " + MAC + " \"" + SN + "\" 61803398", as typed without its CR.
std::string SetmacLine(const std::string& mac, const std::string& sn);
// CRC-32 as the simulator records it: eight lower-case hex digits.
std::string Crc32Hex(const Bytes& bytes);

// kx-tftpd on 127.0.0.1, at a port it picks itself unless one is given.
class Companion : public ServerProcess {
  public:
    Companion(const std::filesystem::path& folder, const std::filesystem::path& stateDir,
              std::uint16_t port = 0)
        : ServerProcess(folder, stateDir, {}, port) {}
};

// The window fixture with a companion serving two images.
class EndToEndTest : public WindowTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<UnitSimProcess> StartUnit(const std::string& name,
                                              const std::vector<std::string>& faults = {});
    // Chooses the unit's port and opens it.
    void OpenUnitPort(const UnitSimProcess& unit) { OpenPort(unit.Link()); }
    // Types MAC and SN into whichever control holds the focus at scanner
    // speed and waits for the unit's acceptance.
    void Scan(const std::string& mac, const std::string& sn);
    // Waits for a verdict; true when Label_info shows word.
    bool WaitForVerdict(const QString& word);
    // Every input of the unit is the reply of some script row, the setmac
    // line being one of those given.
    static void ExpectOnlyScriptReplies(const UnitSimProcess& unit,
                                        const std::vector<std::string>& setmacLines);
    // The images written by the power-on numbered powerOn (from 1) are the
    // served files, byte for byte.
    void ExpectImagesWritten(const UnitSimProcess& unit, int powerOn) const;

    std::unique_ptr<TempDir> temp;
    // The station's records folder.
    std::filesystem::path records;
    std::filesystem::path served;
    std::unique_ptr<Companion> companion;
    Bytes bootLoaderImage;
    Bytes firmwareImage;
};

}  // namespace kx::test
