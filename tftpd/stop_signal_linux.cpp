#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>
#include <initializer_list>

#include "tftpd/stop_signal.h"

namespace kx::tftpd {

// The signals are blocked and arrive through the signalfd, so they are
// handled between datagrams.
int OpenStopSignal() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, signal);
    if (::pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) return -1;
    return ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
}

void CloseStopSignal(int fd) {
    if (fd >= 0) ::close(fd);
}

}  // namespace kx::tftpd
