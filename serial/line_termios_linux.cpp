#include "serial/line_termios_linux.h"

#include <sys/ioctl.h>

#include <array>
#include <utility>

namespace kx {

std::optional<speed_t> SpeedCode(std::uint32_t baud_rate) {
    static constexpr std::array<std::pair<std::uint32_t, speed_t>, 30> kCodes{{
        {50, B50},           {75, B75},           {110, B110},         {134, B134},
        {150, B150},         {200, B200},         {300, B300},         {600, B600},
        {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
        {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
        {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
        {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
        {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
        {3500000, B3500000}, {4000000, B4000000},
    }};
    for (const auto& [rate, code] : kCodes) {
        if (rate == baud_rate) return code;
    }
    return std::nullopt;
}

namespace {

tcflag_t CharacterSize(TByteSize size) {
    switch (size) {
        case TByteSize::_5:
            return CS5;
        case TByteSize::_6:
            return CS6;
        case TByteSize::_7:
            return CS7;
        case TByteSize::_8:
        default:
            return CS8;
    }
}

tcflag_t ParityFlags(TParity parity) {
    switch (parity) {
        case TParity::Odd:
            return PARENB | PARODD;
        case TParity::Even:
            return PARENB;
        case TParity::Mark:
            return PARENB | CMSPAR | PARODD;
        case TParity::Space:
            return PARENB | CMSPAR;
        case TParity::None:
        default:
            return 0;
    }
}

}  // namespace

termios LineTermios(const termios& current, const CommSettings& settings) {
    termios record = current;

    record.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                               IXOFF | IXANY | INPCK | IGNPAR | IUCLC | IMAXBEL);
    if (settings.Outx_XonXoffFlow) record.c_iflag |= IXON;
    if (settings.Inx_XonXoffFlow) record.c_iflag |= IXOFF;
    // Linux can only put a zero byte in place of a byte with a parity error
    // (INPCK without IGNPAR or PARMRK). Without replacement the byte is kept as
    // received; the error is counted and reported either way.
    if (settings.ParityCheck && settings.ReplaceWhenParityError) record.c_iflag |= INPCK;

    record.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    record.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOKE |
                                             ICANON | ISIG | IEXTEN);

    record.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    record.c_cflag |=
        CREAD | CLOCAL | CharacterSize(settings.ByteSize) | ParityFlags(settings.Parity);
    // One and a half stop bits is what a UART sends for CSTOPB with 5 data bits.
    if (settings.StopBits != TStopBits::_1) record.c_cflag |= CSTOPB;
    // Linux has one switch for both hardware handshakes: CTS holds output and
    // RTS signals input room.
    if (settings.Outx_CtsFlow || settings.RtsControl == TRtsControl::RtsHandshake) {
        record.c_cflag |= CRTSCTS;
    }

    // Non-blocking reads return what has arrived; the receive thread times chunks.
    record.c_cc[VMIN] = 1;
    record.c_cc[VTIME] = 0;
    record.c_cc[VSTART] = static_cast<cc_t>(settings.XonChar);
    record.c_cc[VSTOP] = static_cast<cc_t>(settings.XoffChar);

    if (const auto code = SpeedCode(settings.BaudRate)) {
        cfsetispeed(&record, *code);
        cfsetospeed(&record, *code);
    }
    return record;
}

ModemLines ModemControl(const CommSettings& settings) {
    ModemLines lines;
    // No DTR handshake on Linux: DTR stays on, as it does for DtrEnable.
    if (settings.DtrControl == TDtrControl::DtrDisable) {
        lines.lower |= TIOCM_DTR;
    } else {
        lines.raise |= TIOCM_DTR;
    }
    switch (settings.RtsControl) {
        case TRtsControl::RtsEnable:
        case TRtsControl::RtsHandshake:  // the driver lowers it while input is full
            lines.raise |= TIOCM_RTS;
            break;
        case TRtsControl::RtsDisable:
            lines.lower |= TIOCM_RTS;
            break;
        case TRtsControl::RtsTransmissionAvailable:  // left to the driver's RS-485 mode
        default:
            break;
    }
    return lines;
}

bool WantsRtsToggle(const CommSettings& settings) {
    return settings.RtsControl == TRtsControl::RtsTransmissionAvailable;
}

}  // namespace kx
