// poll()'s record and flags for the Windows build. The link's waits go
// through PollRetry (fd_io_win32.cpp), where fd is a C runtime descriptor
// over a kernel event: POLLIN means the event is signalled.
#pragma once

struct pollfd {
    int fd;
    short events;
    short revents;
};
using nfds_t = unsigned long;

inline constexpr short POLLIN = 0x0001;
inline constexpr short POLLOUT = 0x0004;
inline constexpr short POLLERR = 0x0008;
inline constexpr short POLLHUP = 0x0010;
inline constexpr short POLLNVAL = 0x0020;
