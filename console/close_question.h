// The question before a station window closes ("确定退出吗?"), Yes by default.
#pragma once

class QWidget;

namespace kx {

// True when the operator answers Yes. The box is named CloseQuestion.
bool ConfirmClose(QWidget& parent);

}  // namespace kx
