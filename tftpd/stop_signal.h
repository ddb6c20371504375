// How kx-tftpd is told to end: a descriptor that becomes readable when it
// should, watched by the server loop together with its sockets.
//   Linux:   SIGTERM, SIGINT and SIGHUP, through a signalfd.
//   Windows: WM_CLOSE to the server's hidden top-level window, whose title
//            is how the station finds it, or Ctrl+C and the console closing;
//            the request arrives as a datagram on a loopback socket.
#pragma once

namespace kx::tftpd {

// The descriptor, or -1 when it cannot be made.
int OpenStopSignal();
void CloseStopSignal(int fd);

// The descriptor, closed when it goes out of scope.
class StopSignal {
  public:
    StopSignal() : fd_(OpenStopSignal()) {}
    ~StopSignal() { CloseStopSignal(fd_); }
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;
    [[nodiscard]] int Get() const { return fd_; }
    [[nodiscard]] bool Valid() const { return fd_ >= 0; }

  private:
    int fd_;
};

}  // namespace kx::tftpd
