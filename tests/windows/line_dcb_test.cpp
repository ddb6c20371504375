/*
 * Checks that kx::LineDcb builds the DCB for a port from the one the driver left and a
 * CommSettings. Each parameterized row changes one setting on a default CommSettings and tests the
 * DCB field it should drive. Every row starts from the same DriverDcb, whose flags and line fields
 * differ from the defaults, so a passing row shows LineDcb wrote that field. The last test shows
 * that default settings rebuild the flag bits and line fields, while EofChar, EvtChar and
 * DCBlength keep the driver's values.
 */
#include <gtest/gtest.h>

#include <functional>

#include "serial/line_dcb_win32.h"

namespace {

using kx::CommSettings;
using kx::TByteSize;
using kx::TDtrControl;
using kx::TParity;
using kx::TRtsControl;
using kx::TStopBits;

// A port as a driver might leave it: odd flags set, other fields filled.
DCB DriverDcb() {
    // Zeroed first, so every field not set below starts at zero.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // 1200 matches neither the default 9600 nor the 115200 row, so either result proves the rate
    // was written.
    dcb.BaudRate = 1200;
    dcb.fAbortOnError = 1;
    dcb.fOutxCtsFlow = 1;
    dcb.fParity = 1;
    // A nonzero value in the reserved bits, which the defaults test expects LineDcb to clear.
    dcb.fDummy2 = 0x155;
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    // Seven bits and odd parity differ from the defaults of eight bits and no parity, so the
    // defaults test can see both replaced.
    dcb.ByteSize = 7;
    dcb.Parity = ODDPARITY;
    // No setting in the rows drives these two, and the defaults test expects both kept as 26 and
    // 42.
    dcb.EofChar = 26;
    dcb.EvtChar = 42;
    return dcb;
}

// One table row: name labels the generated test, set changes one setting, and holds judges the DCB
// that LineDcb returns.
struct DcbRow {
    const char* name;
    std::function<void(CommSettings&)> set;
    std::function<bool(const DCB&)> holds;
};

// Lets gtest print a row by its name, since the std::function members have no printer of their
// own.
void PrintTo(const DcbRow& Row, std::ostream* Out) {
    *Out << Row.name;
}

class LineDcbTest : public ::testing::TestWithParam<DcbRow> {};

// Only the row's one setting departs from the defaults, so a failure points at that setting's
// mapping alone.
TEST_P(LineDcbTest, FieldFollowsTheSetting) {
    CommSettings settings;
    GetParam().set(settings);
    EXPECT_TRUE(GetParam().holds(kx::LineDcb(DriverDcb(), settings)));
}

// The last lambda turns each row's name into its test's name, for example
// Settings/LineDcbTest.FieldFollowsTheSetting/BaudRate.
INSTANTIATE_TEST_SUITE_P(
    Settings, LineDcbTest,
    ::testing::Values(
        DcbRow{"BaudRate", [](CommSettings& s) { s.BaudRate = 115200; },
               [](const DCB& d) { return d.BaudRate == 115200; }},
        DcbRow{"ParityCheck", [](CommSettings& s) { s.ParityCheck = true; },
               [](const DCB& d) { return d.fParity == 1; }},
        DcbRow{"CtsFlow", [](CommSettings& s) { s.Outx_CtsFlow = true; },
               [](const DCB& d) { return d.fOutxCtsFlow == 1; }},
        DcbRow{"DsrFlow", [](CommSettings& s) { s.Outx_DsrFlow = true; },
               [](const DCB& d) { return d.fOutxDsrFlow == 1; }},
        DcbRow{"DtrDisable", [](CommSettings& s) { s.DtrControl = TDtrControl::DtrDisable; },
               [](const DCB& d) { return d.fDtrControl == DTR_CONTROL_DISABLE; }},
        DcbRow{"DtrHandshake", [](CommSettings& s) { s.DtrControl = TDtrControl::DtrHandshake; },
               [](const DCB& d) { return d.fDtrControl == DTR_CONTROL_HANDSHAKE; }},
        DcbRow{"DsrSensitivity", [](CommSettings& s) { s.DsrSensitivity = true; },
               [](const DCB& d) { return d.fDsrSensitivity == 1; }},
        DcbRow{"TxContinueOff", [](CommSettings& s) { s.TxContinueOnXoff = false; },
               [](const DCB& d) { return d.fTXContinueOnXoff == 0; }},
        DcbRow{"NoOutX", [](CommSettings& s) { s.Outx_XonXoffFlow = false; },
               [](const DCB& d) { return d.fOutX == 0 && d.fInX == 1; }},
        DcbRow{"NoInX", [](CommSettings& s) { s.Inx_XonXoffFlow = false; },
               [](const DCB& d) { return d.fInX == 0 && d.fOutX == 1; }},
        DcbRow{"ErrorChar",
               [](CommSettings& s) {
                   // Flag and character are set together, and the row checks both fErrorChar and
                   // ErrorChar.
                   s.ReplaceWhenParityError = true;
                   s.ReplacedChar = '?';
               },
               [](const DCB& d) { return d.fErrorChar == 1 && d.ErrorChar == '?'; }},
        DcbRow{"IgnoreNull", [](CommSettings& s) { s.IgnoreNullChar = true; },
               [](const DCB& d) { return d.fNull == 1; }},
        DcbRow{"RtsDisable", [](CommSettings& s) { s.RtsControl = TRtsControl::RtsDisable; },
               [](const DCB& d) { return d.fRtsControl == RTS_CONTROL_DISABLE; }},
        DcbRow{"RtsToggle",
               [](CommSettings& s) { s.RtsControl = TRtsControl::RtsTransmissionAvailable; },
               [](const DCB& d) { return d.fRtsControl == RTS_CONTROL_TOGGLE; }},
        DcbRow{"Limits",
               [](CommSettings& s) {
                   // Distinct values, so a swap of XonLim and XoffLim would fail the check.
                   s.XonLimit = 100;
                   s.XoffLimit = 200;
               },
               [](const DCB& d) { return d.XonLim == 100 && d.XoffLim == 200; }},
        DcbRow{"FiveBits", [](CommSettings& s) { s.ByteSize = TByteSize::_5; },
               [](const DCB& d) { return d.ByteSize == 5; }},
        DcbRow{"SpaceParity", [](CommSettings& s) { s.Parity = TParity::Space; },
               [](const DCB& d) { return d.Parity == SPACEPARITY; }},
        DcbRow{"EvenParity", [](CommSettings& s) { s.Parity = TParity::Even; },
               [](const DCB& d) { return d.Parity == EVENPARITY; }},
        DcbRow{"OneAndAHalfStop", [](CommSettings& s) { s.StopBits = TStopBits::_1_5; },
               [](const DCB& d) { return d.StopBits == ONE5STOPBITS; }},
        DcbRow{"TwoStop", [](CommSettings& s) { s.StopBits = TStopBits::_2; },
               [](const DCB& d) { return d.StopBits == TWOSTOPBITS; }},
        DcbRow{"FlowChars",
               [](CommSettings& s) {
                   // Distinct from the defaults of 17 and 19 shown below, so the row sees both
                   // characters written.
                   s.XonChar = 'Q';
                   s.XoffChar = 'S';
               },
               [](const DCB& d) { return d.XonChar == 'Q' && d.XoffChar == 'S'; }}),
    [](const auto& Info) { return Info.param.name; });

TEST(LineDcbTest, DefaultsRebuildTheFlagsAndKeepOtherFields) {
    const DCB dcb = kx::LineDcb(DriverDcb(), CommSettings{});
    // Set to 1 although DriverDcb left fBinary at zero.
    EXPECT_EQ(dcb.fBinary, 1u);
    // The driver's fAbortOnError and fDummy2 both come back zero, so the flag word is rebuilt
    // rather than patched.
    EXPECT_EQ(dcb.fAbortOnError, 0u);
    EXPECT_EQ(dcb.fDummy2, 0u);
    EXPECT_EQ(dcb.fParity, 0u);
    EXPECT_EQ(dcb.fOutxCtsFlow, 0u);
    // The enable modes replace the driver's RTS handshake.
    EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
    EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
    EXPECT_EQ(dcb.fOutX, 1u);
    EXPECT_EQ(dcb.fInX, 1u);
    EXPECT_EQ(dcb.fTXContinueOnXoff, 1u);
    // With default settings, the driver's 1200 baud, seven bits and odd parity become 9600, eight
    // bits, no parity and one stop bit.
    EXPECT_EQ(dcb.BaudRate, 9600u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_EQ(dcb.XonChar, 17);
    EXPECT_EQ(dcb.XoffChar, 19);
    // Fields with no setting keep the driver's values.
    EXPECT_EQ(dcb.EofChar, 26);
    EXPECT_EQ(dcb.EvtChar, 42);
    EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
}

}  // namespace
