#include <windows.h>

#include <QDeadlineTimer>
#include <QThread>

#include "app/single_instance.h"
#include "console/window_texts.h"

namespace kx {
namespace {

// One per user session: "Local\" keeps other users' stations out of the way.
constexpr const char* kMutexName = "Local\\kx-station.single-instance";
// A station that holds the mutex but has no window yet is starting up.
constexpr int kWindowPatienceMs = 10000;

// The running station's main window, by its caption.
HWND FindStationWindow() {
    return ::FindWindowA(nullptr, kFormCaption);
}

}  // namespace

TSingleInstance::TSingleInstance(QObject* parent) : QObject(parent) {}

TSingleInstance::~TSingleInstance() = default;

TSingleInstance::TClaim TSingleInstance::Claim() {
    HANDLE mutex = ::CreateMutexA(nullptr, FALSE, kMutexName);
    if (mutex == nullptr) {
        error_ = QStringLiteral("cannot create the station's mutex: %1")
                     .arg(qt_error_string(static_cast<int>(::GetLastError())));
        return TClaim::kFailed;
    }
    // Creation and the check are one step: of two stations started at the
    // same moment only one creates the mutex.
    if (::GetLastError() != ERROR_ALREADY_EXISTS) {
        // Held by its handle value, released with the object.
        lock_fd_.Reset(static_cast<int>(HandleToLong(mutex)));
        return TClaim::kFirst;
    }
    ::CloseHandle(mutex);

    const QDeadlineTimer deadline(kWindowPatienceMs);
    HWND window = FindStationWindow();
    while (window == nullptr && !deadline.hasExpired()) {
        QThread::msleep(100);
        window = FindStationWindow();
    }
    if (window == nullptr) {
        qWarning("kx-station: another station is running but shows no window");
        return TClaim::kAlreadyRunning;
    }
    // Synchronous: returns once the running station has restored itself.
    ::SendMessageA(window, WM_SYSCOMMAND, SC_RESTORE, 0);
    ::SetForegroundWindow(window);
    return TClaim::kAlreadyRunning;
}

}  // namespace kx
