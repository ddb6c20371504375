/*
 * Builds a Windows DCB from the line settings. Every flag bit is first cleared and then set from
 * its setting. The DTR and RTS enums are mapped to the Windows control modes, and any value the
 * switches do not list becomes the enable mode.
 */
#include "serial/line_dcb_win32.h"

namespace kx {

namespace {

DWORD DtrMode(TDtrControl control) {
    switch (control) {
        case TDtrControl::DtrDisable:
            return DTR_CONTROL_DISABLE;
        case TDtrControl::DtrHandshake:
            return DTR_CONTROL_HANDSHAKE;
        case TDtrControl::DtrEnable:
            // DtrEnable, and any value not listed above, falls through to DTR_CONTROL_ENABLE.
            break;
    }
    return DTR_CONTROL_ENABLE;
}

DWORD RtsMode(TRtsControl control) {
    switch (control) {
        case TRtsControl::RtsDisable:
            return RTS_CONTROL_DISABLE;
        case TRtsControl::RtsHandshake:
            return RTS_CONTROL_HANDSHAKE;
        // The toggle mode raises RTS only while bytes are being sent.
        case TRtsControl::RtsTransmissionAvailable:
            return RTS_CONTROL_TOGGLE;
        case TRtsControl::RtsEnable:
            break;
    }
    return RTS_CONTROL_ENABLE;
}

}  // namespace

DCB LineDcb(const DCB& current, const CommSettings& settings) {
    DCB dcb = current;
    // SetCommState expects DCBlength to hold the record's own size, whatever the copied record
    // held.
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = settings.BaudRate;
    // Every flag bit cleared first: fAbortOnError and the reserved bits end clear.
    dcb.fBinary = 0;
    dcb.fParity = 0;
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fDtrControl = 0;
    dcb.fDsrSensitivity = 0;
    dcb.fTXContinueOnXoff = 0;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fErrorChar = 0;
    dcb.fNull = 0;
    dcb.fRtsControl = 0;
    dcb.fAbortOnError = 0;
    dcb.fDummy2 = 0;

    // Binary mode is set unconditionally, because no setting governs it.
    dcb.fBinary = 1;
    dcb.fParity = settings.ParityCheck ? 1 : 0;
    dcb.fOutxCtsFlow = settings.Outx_CtsFlow ? 1 : 0;
    dcb.fOutxDsrFlow = settings.Outx_DsrFlow ? 1 : 0;
    dcb.fDtrControl = DtrMode(settings.DtrControl);
    dcb.fDsrSensitivity = settings.DsrSensitivity ? 1 : 0;
    dcb.fTXContinueOnXoff = settings.TxContinueOnXoff ? 1 : 0;
    dcb.fOutX = settings.Outx_XonXoffFlow ? 1 : 0;
    dcb.fInX = settings.Inx_XonXoffFlow ? 1 : 0;
    // With this flag set, a byte received with a parity error is replaced by ErrorChar, which is
    // set below from ReplacedChar.
    dcb.fErrorChar = settings.ReplaceWhenParityError ? 1 : 0;
    dcb.fNull = settings.IgnoreNullChar ? 1 : 0;
    dcb.fRtsControl = RtsMode(settings.RtsControl);

    dcb.XonLim = settings.XonLimit;
    dcb.XoffLim = settings.XoffLimit;
    // The enum value is an offset from five data bits: an enum value of 3 gives 5 + 3 = 8 data
    // bits.
    dcb.ByteSize = static_cast<BYTE>(5 + static_cast<int>(settings.ByteSize));
    // The enum values are passed straight through, so their order must match the Windows
    // constants.
    dcb.Parity = static_cast<BYTE>(settings.Parity);      // NOPARITY .. SPACEPARITY
    dcb.StopBits = static_cast<BYTE>(settings.StopBits);  // ONESTOPBIT .. TWOSTOPBITS
    dcb.XonChar = settings.XonChar;
    dcb.XoffChar = settings.XoffChar;
    dcb.ErrorChar = settings.ReplacedChar;
    return dcb;
}

}  // namespace kx
