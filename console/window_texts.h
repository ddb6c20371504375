// The texts and colours the operator sees in the main window (those the
// identity's rules decide are in identity_rules.h). The Chinese
// texts are held as UTF-8.
#pragma once

#include <QColor>

#include "station/identity_rules.h"

namespace kx {

inline constexpr const char* kFormCaption = "KX-R818 V2 upgrade vorlane v1.0";
inline constexpr const char* kOpenPortCaption = "打开串口";
inline constexpr const char* kClosePortCaption = "关闭串口";
inline constexpr const char* kCloseQuestion = "确定退出吗?";
inline constexpr const char* kCloseQuestionCaption = "Confirm";
inline constexpr const char* kMakerNotice = "ZELKOR Electronics - KX-R818 V2 line";

inline constexpr int kSnDebounceMs = 100;
inline constexpr int kRunClockTickMs = 1000;

inline const QColor kWindowColour(173, 167, 254);
inline const QColor kTextBlack(0, 0, 0);
inline const QColor kTextRed(255, 0, 0);
inline const QColor kTextBlue(0, 0, 255);
inline const QColor kTextGreen(0, 128, 0);
inline const QColor kTextPurple(128, 0, 128);

}  // namespace kx
