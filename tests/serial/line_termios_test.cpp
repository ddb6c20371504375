#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <functional>
#include <limits>

#include "serial/line_termios_linux.h"

namespace kx {
namespace {

using kx::CommSettings;

// A port as a driver might leave it: cooked mode, some odd flags set.
termios CookedPort() {
    termios record{};
    record.c_iflag = ICRNL | IXON | IXANY | IGNPAR | PARMRK | ISTRIP | BRKINT | IMAXBEL;
    record.c_oflag = OPOST | ONLCR;
    record.c_cflag = CS7 | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL;
    record.c_lflag = ECHO | ICANON | ISIG | IEXTEN | ECHOE;
    record.c_cc[VMIN] = 0;
    record.c_cc[VTIME] = 5;
    record.c_cc[VEOF] = 4;
    cfsetispeed(&record, B1200);
    cfsetospeed(&record, B1200);
    return record;
}

struct CflagRow {
    const char* name;
    std::function<void(CommSettings&)> set;
    tcflag_t mask;
    tcflag_t expected;
};

void PrintTo(const CflagRow& Row, std::ostream* Out) {
    *Out << Row.name;
}

class CflagTest : public ::testing::TestWithParam<CflagRow> {};

TEST_P(CflagTest, ControlFlagsFollowTheSetting) {
    CommSettings settings;
    GetParam().set(settings);
    const termios record = kx::LineTermios(CookedPort(), settings);
    EXPECT_EQ(record.c_cflag & GetParam().mask, GetParam().expected);
}

constexpr tcflag_t kFrame = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;

INSTANTIATE_TEST_SUITE_P(
    Rows, CflagTest,
    ::testing::Values(
        CflagRow{"Bits5", [](CommSettings& s) { s.ByteSize = TByteSize::_5; }, CSIZE, CS5},
        CflagRow{"Bits6", [](CommSettings& s) { s.ByteSize = TByteSize::_6; }, CSIZE, CS6},
        CflagRow{"Bits7", [](CommSettings& s) { s.ByteSize = TByteSize::_7; }, CSIZE, CS7},
        CflagRow{"Bits8", [](CommSettings& s) { s.ByteSize = TByteSize::_8; }, CSIZE, CS8},
        CflagRow{"ParityNone", [](CommSettings& s) { s.Parity = TParity::None; }, kFrame, CS8},
        CflagRow{"ParityOdd", [](CommSettings& s) { s.Parity = TParity::Odd; }, kFrame,
                 CS8 | PARENB | PARODD},
        CflagRow{"ParityEven", [](CommSettings& s) { s.Parity = TParity::Even; }, kFrame,
                 CS8 | PARENB},
        CflagRow{"ParityMark", [](CommSettings& s) { s.Parity = TParity::Mark; }, kFrame,
                 CS8 | PARENB | CMSPAR | PARODD},
        CflagRow{"ParitySpace", [](CommSettings& s) { s.Parity = TParity::Space; }, kFrame,
                 CS8 | PARENB | CMSPAR},
        CflagRow{"Stop1", [](CommSettings& s) { s.StopBits = TStopBits::_1; }, CSTOPB, 0},
        CflagRow{"Stop1_5", [](CommSettings& s) { s.StopBits = TStopBits::_1_5; }, CSTOPB, CSTOPB},
        CflagRow{"Stop2", [](CommSettings& s) { s.StopBits = TStopBits::_2; }, CSTOPB, CSTOPB},
        CflagRow{"NoHandshake", [](CommSettings&) {}, CRTSCTS, 0},
        CflagRow{"CtsFlow", [](CommSettings& s) { s.Outx_CtsFlow = true; }, CRTSCTS, CRTSCTS},
        CflagRow{"RtsHandshake", [](CommSettings& s) { s.RtsControl = TRtsControl::RtsHandshake; },
                 CRTSCTS, CRTSCTS},
        CflagRow{"ReceiverOnModemLinesIgnored", [](CommSettings&) {}, CREAD | CLOCAL,
                 CREAD | CLOCAL},
        CflagRow{"HangupOnCloseKept", [](CommSettings&) {}, HUPCL, HUPCL}),
    [](const auto& info) { return std::string(info.param.name); });

struct IflagRow {
    const char* name;
    std::function<void(CommSettings&)> set;
    tcflag_t expected;  // of IXON | IXOFF | INPCK
};

void PrintTo(const IflagRow& Row, std::ostream* Out) {
    *Out << Row.name;
}

class IflagTest : public ::testing::TestWithParam<IflagRow> {};

TEST_P(IflagTest, InputFlagsFollowTheSetting) {
    CommSettings settings;
    settings.Outx_XonXoffFlow = false;
    settings.Inx_XonXoffFlow = false;
    GetParam().set(settings);
    const termios record = kx::LineTermios(CookedPort(), settings);
    EXPECT_EQ(record.c_iflag & (IXON | IXOFF | INPCK), GetParam().expected);
    // Raw input whatever the row: no translation, stripping or marking.
    EXPECT_EQ(record.c_iflag & (ICRNL | IXANY | IGNPAR | PARMRK | ISTRIP | BRKINT | IMAXBEL), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, IflagTest,
    ::testing::Values(
        IflagRow{"Nothing", [](CommSettings&) {}, 0},
        IflagRow{"OutputXonXoff", [](CommSettings& s) { s.Outx_XonXoffFlow = true; }, IXON},
        IflagRow{"InputXonXoff", [](CommSettings& s) { s.Inx_XonXoffFlow = true; }, IXOFF},
        IflagRow{"ParityCheckAlone", [](CommSettings& s) { s.ParityCheck = true; }, 0},
        IflagRow{"ReplaceAlone", [](CommSettings& s) { s.ReplaceWhenParityError = true; }, 0},
        IflagRow{"ParityCheckAndReplace",
                 [](CommSettings& s) {
                     s.ParityCheck = true;
                     s.ReplaceWhenParityError = true;
                 },
                 INPCK}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineTermiosTest, RawModeWithFlowCharactersAndUntouchedFields) {
    CommSettings settings;
    settings.XonChar = 'Q';
    settings.XoffChar = 'S';
    const termios record = kx::LineTermios(CookedPort(), settings);
    EXPECT_EQ(record.c_oflag & OPOST, 0u);
    EXPECT_EQ(record.c_lflag & (ECHO | ICANON | ISIG | IEXTEN | ECHOE), 0u);
    EXPECT_EQ(record.c_cc[VMIN], 1);
    EXPECT_EQ(record.c_cc[VTIME], 0);
    EXPECT_EQ(record.c_cc[VSTART], 'Q');
    EXPECT_EQ(record.c_cc[VSTOP], 'S');
    EXPECT_EQ(record.c_cc[VEOF], 4);  // no property governs it
}

struct SpeedRow {
    std::uint32_t rate;
    std::optional<speed_t> code;
};

void PrintTo(const SpeedRow& Row, std::ostream* Out) {
    *Out << Row.rate;
}

class SpeedTest : public ::testing::TestWithParam<SpeedRow> {};

TEST_P(SpeedTest, RateMapsToItsCodeOrKeepsTheCurrentOne) {
    EXPECT_EQ(kx::SpeedCode(GetParam().rate), GetParam().code);
    CommSettings settings;
    settings.BaudRate = GetParam().rate;
    const termios record = kx::LineTermios(CookedPort(), settings);
    const speed_t expected = GetParam().code.value_or(B1200);
    EXPECT_EQ(cfgetispeed(&record), expected);
    EXPECT_EQ(cfgetospeed(&record), expected);
}

// The window's thirteen rates, and rates with no code of their own.
INSTANTIATE_TEST_SUITE_P(
    Rows, SpeedTest,
    ::testing::Values(SpeedRow{110, B110}, SpeedRow{300, B300}, SpeedRow{1200, B1200},
                      SpeedRow{2400, B2400}, SpeedRow{4800, B4800}, SpeedRow{9600, B9600},
                      SpeedRow{19200, B19200}, SpeedRow{38400, B38400}, SpeedRow{57600, B57600},
                      SpeedRow{115200, B115200}, SpeedRow{230400, B230400},
                      SpeedRow{460800, B460800}, SpeedRow{921600, B921600}, SpeedRow{14400, {}},
                      SpeedRow{0, {}}, SpeedRow{std::numeric_limits<std::uint32_t>::max(), {}}));

struct ModemRow {
    TDtrControl dtr;
    TRtsControl rts;
    kx::ModemLines lines;
    bool toggle;
};

void PrintTo(const ModemRow& Row, std::ostream* Out) {
    *Out << static_cast<int>(Row.dtr) << "/" << static_cast<int>(Row.rts);
}

class ModemTest : public ::testing::TestWithParam<ModemRow> {};

TEST_P(ModemTest, LinesRaisedAndLowered) {
    CommSettings settings;
    settings.DtrControl = GetParam().dtr;
    settings.RtsControl = GetParam().rts;
    EXPECT_EQ(kx::ModemControl(settings), GetParam().lines);
    EXPECT_EQ(kx::WantsRtsToggle(settings), GetParam().toggle);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ModemTest,
    ::testing::Values(
        ModemRow{TDtrControl::DtrEnable, TRtsControl::RtsEnable, {TIOCM_DTR | TIOCM_RTS, 0}, false},
        ModemRow{
            TDtrControl::DtrDisable, TRtsControl::RtsDisable, {0, TIOCM_DTR | TIOCM_RTS}, false},
        ModemRow{TDtrControl::DtrHandshake,
                 TRtsControl::RtsHandshake,
                 {TIOCM_DTR | TIOCM_RTS, 0},
                 false},
        ModemRow{
            TDtrControl::DtrEnable, TRtsControl::RtsTransmissionAvailable, {TIOCM_DTR, 0}, true}));

}  // namespace
}  // namespace kx
