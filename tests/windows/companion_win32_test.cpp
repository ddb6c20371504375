// The companion's restart on Windows, against the real kx-tftpd.exe beside
// this test: the running server is found by its window's title and closed,
// and a fresh one takes its place with its window hidden.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>

#include "app/restart_tftp_server.h"
#include "tests/support/wait_for.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kServerTitle = "Tftpd32 by Dorvesk";

// A server window whose process is not Other, within a hang guard.
HWND WaitForServerWindow(DWORD Other) {
    HWND window = nullptr;
    const bool found = kx::test::WaitFor(
        [&] {
            window = ::FindWindowA(nullptr, kServerTitle);
            DWORD process = 0;
            if (window != nullptr) ::GetWindowThreadProcessId(window, &process);
            return window != nullptr && process != Other;
        },
        30s);
    return found ? window : nullptr;
}

DWORD ProcessOf(HWND Window) {
    DWORD process = 0;
    ::GetWindowThreadProcessId(Window, &process);
    return process;
}

class CompanionWin32Test : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() / "kx-companion-test";
        std::filesystem::create_directories(folder_);
        // None left over from an earlier run.
        while (HWND old = ::FindWindowA(nullptr, kServerTitle)) {
            HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, ProcessOf(old));
            ::SendMessageA(old, WM_CLOSE, 0, 0);
            if (process != nullptr) {
                ::WaitForSingleObject(process, 20000);
                ::CloseHandle(process);
            }
        }
    }

    std::filesystem::path folder_;
};

TEST_F(CompanionWin32Test, RestartReplacesTheRunningServerAndItEndsOnClose) {
    kx::RestartTftpServer(folder_);
    HWND first = WaitForServerWindow(0);
    ASSERT_NE(first, nullptr) << "no server window appeared";
    EXPECT_FALSE(::IsWindowVisible(first));
    const DWORD firstId = ProcessOf(first);
    HANDLE firstProcess =
        ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, firstId);
    ASSERT_NE(firstProcess, nullptr);

    kx::RestartTftpServer(folder_);
    EXPECT_EQ(::WaitForSingleObject(firstProcess, 20000), WAIT_OBJECT_0);
    DWORD status = 1;
    ::GetExitCodeProcess(firstProcess, &status);
    EXPECT_EQ(status, 0u) << "the closed server did not end cleanly";
    ::CloseHandle(firstProcess);

    HWND second = WaitForServerWindow(firstId);
    ASSERT_NE(second, nullptr) << "no new server window appeared";
    HANDLE secondProcess = ::OpenProcess(SYNCHRONIZE, FALSE, ProcessOf(second));
    ASSERT_NE(secondProcess, nullptr);
    ::SendMessageA(second, WM_CLOSE, 0, 0);
    EXPECT_EQ(::WaitForSingleObject(secondProcess, 20000), WAIT_OBJECT_0);
    ::CloseHandle(secondProcess);
}

TEST_F(CompanionWin32Test, NoServerRunningStartsOne) {
    ASSERT_EQ(::FindWindowA(nullptr, kServerTitle), nullptr);
    kx::RestartTftpServer(folder_);
    HWND window = WaitForServerWindow(0);
    ASSERT_NE(window, nullptr);
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, ProcessOf(window));
    ::SendMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(::WaitForSingleObject(process, 20000), WAIT_OBJECT_0);
    ::CloseHandle(process);
}

}  // namespace
