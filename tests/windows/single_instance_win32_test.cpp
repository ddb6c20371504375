// The single instance on Windows: the claim is a named mutex, and a later
// start finds the running station's window by its caption and restores it.
// A plain Win32 window with the station's caption stands for the station.
#include <gtest/gtest.h>
#include <windows.h>

#include "app/single_instance.h"
#include "console/window_texts.h"

namespace {

using TClaim = kx::TSingleInstance::TClaim;

int restoreRequests = 0;

LRESULT CALLBACK StationWindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
    if (Message == WM_SYSCOMMAND && (WParam & 0xFFF0) == SC_RESTORE) {
        ++restoreRequests;
        return 0;
    }
    return ::DefWindowProcA(Window, Message, WParam, LParam);
}

// A hidden top-level window captioned as the station's main window.
class StationWindow {
  public:
    StationWindow() {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = StationWindowProc;
        windowClass.hInstance = ::GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "KxStationStandIn";
        ::RegisterClassA(&windowClass);
        window_ =
            ::CreateWindowExA(0, windowClass.lpszClassName, kx::kFormCaption, WS_OVERLAPPEDWINDOW,
                              0, 0, 100, 100, nullptr, nullptr, windowClass.hInstance, nullptr);
    }
    ~StationWindow() { ::DestroyWindow(window_); }
    StationWindow(const StationWindow&) = delete;
    StationWindow& operator=(const StationWindow&) = delete;
    [[nodiscard]] bool Valid() const { return window_ != nullptr; }

  private:
    HWND window_ = nullptr;
};

TEST(SingleInstanceWin32Test, LaterStartRestoresTheRunningStationsWindow) {
    kx::TSingleInstance running;
    ASSERT_EQ(running.Claim(), TClaim::kFirst);
    const StationWindow window;
    ASSERT_TRUE(window.Valid());
    restoreRequests = 0;
    kx::TSingleInstance later;
    EXPECT_EQ(later.Claim(), TClaim::kAlreadyRunning);
    EXPECT_EQ(restoreRequests, 1);
}

TEST(SingleInstanceWin32Test, TheClaimEndsWithItsHolder) {
    {
        kx::TSingleInstance first;
        ASSERT_EQ(first.Claim(), TClaim::kFirst);
    }
    kx::TSingleInstance next;
    EXPECT_EQ(next.Claim(), TClaim::kFirst);
}

}  // namespace
