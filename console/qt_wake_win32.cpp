#include <windows.h>

#include <QWinEventNotifier>
#include <system_error>

#include "qt_wake.h"

namespace kx {

namespace {

HANDLE AsHandle(std::intptr_t Value) {
    // The C runtime hands out handles as integers.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    return reinterpret_cast<HANDLE>(Value);
}

}  // namespace

TQtWake::TQtWake(std::function<void()> OnWake, QObject* parent)
    : QObject(parent), onWake_(std::move(OnWake)) {
    HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) {
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                "CreateEvent");
    }
    handle_ = reinterpret_cast<std::intptr_t>(event);
    auto* notifier = new QWinEventNotifier(event, this);
    connect(notifier, &QWinEventNotifier::activated, this, &TQtWake::Run);
    notifier_ = notifier;
}

TQtWake::~TQtWake() {
    delete notifier_;
    ::CloseHandle(AsHandle(handle_));
}

void TQtWake::Wake() noexcept {
    ::SetEvent(AsHandle(handle_));
}

void TQtWake::Run() {
    ::ResetEvent(AsHandle(handle_));
    if (onWake_) onWake_();
}

}  // namespace kx
