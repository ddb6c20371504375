#include <windows.h>
#include <winsock2.h>

#include <atomic>
#include <thread>

#include "tftpd/stop_signal.h"

namespace kx::tftpd {

namespace {

// The title the station looks for; any window class.
constexpr const char* kWindowTitle = "Tftpd32 by Dorvesk";
constexpr const char* kWindowClass = "KxTftpdWindow";

// The sending end of the loopback pair; the receiving end is the descriptor.
std::atomic<SOCKET> stopSender{INVALID_SOCKET};

void RequestStop() {
    const char byte = 1;
    (void)::send(stopSender.load(), &byte, 1, 0);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
    switch (message) {
        case WM_CLOSE:
            // Answered once the request is on its way: the caller's
            // SendMessage returns after this.
            RequestStop();
            ::DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            ::PostQuitMessage(0);
            return 0;
        default:
            return ::DefWindowProcA(window, message, w_param, l_param);
    }
}

// Ctrl+C, Ctrl+Break and the console window closing end the server; a
// logoff or shutdown notice to a console program does not (the system ends
// it anyway when it means it).
BOOL WINAPI ConsoleHandler(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    RequestStop();
    return TRUE;
}

// The hidden window lives on a thread of its own, with its message loop.
void RunWindow() {
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = WindowProc;
    window_class.hInstance = ::GetModuleHandleA(nullptr);
    window_class.lpszClassName = kWindowClass;
    if (::RegisterClassA(&window_class) == 0) return;
    // Never shown: created without WS_VISIBLE.
    HWND window = ::CreateWindowExA(0, kWindowClass, kWindowTitle, WS_OVERLAPPEDWINDOW,
                                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                    nullptr, nullptr, window_class.hInstance, nullptr);
    if (window == nullptr) return;
    MSG message{};
    while (::GetMessageA(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageA(&message);
    }
}

// A UDP socket on 127.0.0.1 with a port of the system's choosing.
SOCKET LoopbackSocket(sockaddr_in& address) {
    const SOCKET socket = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (socket == INVALID_SOCKET) return socket;
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::closesocket(socket);
        return INVALID_SOCKET;
    }
    return socket;
}

}  // namespace

int OpenStopSignal() {
    WSADATA data{};
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return -1;
    sockaddr_in receiver_address{};
    sockaddr_in sender_address{};
    const SOCKET receiver = LoopbackSocket(receiver_address);
    const SOCKET sender = LoopbackSocket(sender_address);
    // Each connected to the other: the receiver takes datagrams from the
    // sender only, so no other program can stop the server this way.
    u_long non_blocking = 1;
    if (receiver == INVALID_SOCKET || sender == INVALID_SOCKET ||
        ::connect(receiver, reinterpret_cast<const sockaddr*>(&sender_address),
                  sizeof sender_address) != 0 ||
        ::connect(sender, reinterpret_cast<const sockaddr*>(&receiver_address),
                  sizeof receiver_address) != 0 ||
        ::ioctlsocket(receiver, FIONBIO, &non_blocking) != 0) {
        if (receiver != INVALID_SOCKET) ::closesocket(receiver);
        if (sender != INVALID_SOCKET) ::closesocket(sender);
        return -1;
    }
    stopSender = sender;
    ::SetConsoleCtrlHandler(ConsoleHandler, TRUE);
    std::thread(RunWindow).detach();
    return static_cast<int>(receiver);
}

void CloseStopSignal(int fd) {
    if (fd >= 0) ::closesocket(static_cast<SOCKET>(fd));
}

}  // namespace kx::tftpd
