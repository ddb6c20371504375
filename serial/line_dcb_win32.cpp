#include "line_dcb_win32.h"

namespace kx {

namespace {

DWORD DtrMode(TDtrControl Control) {
    switch (Control) {
        case TDtrControl::DtrDisable:
            return DTR_CONTROL_DISABLE;
        case TDtrControl::DtrHandshake:
            return DTR_CONTROL_HANDSHAKE;
        case TDtrControl::DtrEnable:
            break;
    }
    return DTR_CONTROL_ENABLE;
}

DWORD RtsMode(TRtsControl Control) {
    switch (Control) {
        case TRtsControl::RtsDisable:
            return RTS_CONTROL_DISABLE;
        case TRtsControl::RtsHandshake:
            return RTS_CONTROL_HANDSHAKE;
        case TRtsControl::RtsTransmissionAvailable:
            return RTS_CONTROL_TOGGLE;
        case TRtsControl::RtsEnable:
            break;
    }
    return RTS_CONTROL_ENABLE;
}

}  // namespace

DCB LineDcb(const DCB& Current, const CommSettings& Settings) {
    DCB dcb = Current;
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = Settings.BaudRate;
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

    dcb.fBinary = 1;
    dcb.fParity = Settings.ParityCheck ? 1 : 0;
    dcb.fOutxCtsFlow = Settings.Outx_CtsFlow ? 1 : 0;
    dcb.fOutxDsrFlow = Settings.Outx_DsrFlow ? 1 : 0;
    dcb.fDtrControl = DtrMode(Settings.DtrControl);
    dcb.fDsrSensitivity = Settings.DsrSensitivity ? 1 : 0;
    dcb.fTXContinueOnXoff = Settings.TxContinueOnXoff ? 1 : 0;
    dcb.fOutX = Settings.Outx_XonXoffFlow ? 1 : 0;
    dcb.fInX = Settings.Inx_XonXoffFlow ? 1 : 0;
    dcb.fErrorChar = Settings.ReplaceWhenParityError ? 1 : 0;
    dcb.fNull = Settings.IgnoreNullChar ? 1 : 0;
    dcb.fRtsControl = RtsMode(Settings.RtsControl);

    dcb.XonLim = Settings.XonLimit;
    dcb.XoffLim = Settings.XoffLimit;
    dcb.ByteSize = static_cast<BYTE>(5 + static_cast<int>(Settings.ByteSize));
    dcb.Parity = static_cast<BYTE>(Settings.Parity);      // NOPARITY .. SPACEPARITY
    dcb.StopBits = static_cast<BYTE>(Settings.StopBits);  // ONESTOPBIT .. TWOSTOPBITS
    dcb.XonChar = Settings.XonChar;
    dcb.XoffChar = Settings.XoffChar;
    dcb.ErrorChar = Settings.ReplacedChar;
    return dcb;
}

}  // namespace kx
