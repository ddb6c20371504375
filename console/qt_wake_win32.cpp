#include <windows.h>

#include <QWinEventNotifier>
#include <system_error>

#include "common/win32/descriptor_handle.h"
#include "console/qt_wake.h"

namespace kx {

TQtWake::TQtWake(std::function<void()> on_wake, QObject* parent)
    : QObject(parent), on_wake_(std::move(on_wake)) {
    HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) {
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                "CreateEvent");
    }
    handle_ = HandleValue(event);
    auto* notifier = new QWinEventNotifier(event, this);
    connect(notifier, &QWinEventNotifier::activated, this, &TQtWake::Run);
    notifier_ = notifier;
}

TQtWake::~TQtWake() {
    delete notifier_;
    ::CloseHandle(HandleFromValue(handle_));
}

void TQtWake::Wake() noexcept {
    ::SetEvent(HandleFromValue(handle_));
}

void TQtWake::Run() {
    ::ResetEvent(HandleFromValue(handle_));
    if (on_wake_) on_wake_();
}

}  // namespace kx
