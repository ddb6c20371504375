// One station per user on a machine.
//
// The first station takes an exclusive lock (flock) on station.lock in the
// station's runtime directory and then listens on the local socket
// station.sock beside it. The lock makes the claim atomic: of two stations
// started at the same moment only one gets it. The runtime directory is
// private to its user (mode 0700), so only that user's processes can reach
// the socket. Where the socket's path would pass the 107 bytes a local
// socket's address holds (a long XDG_RUNTIME_DIR), the socket gets a short
// name of its own for that runtime directory in /tmp/kx-station-UID, which is
// checked as the runtime directory is; where that cannot be had either, the
// start fails saying what to change.
//
// A later start finds the lock taken, connects to the socket, asks the
// running station to restore and raise its window, waits until it has done
// so, and ends. The lock goes with the process that holds it, so a station
// that crashed leaves nothing that blocks the next start.
//
// On Windows (single_instance_win32.cpp) the claim is a named mutex of the
// user's session, and a later start finds the running station's main window
// by its caption, restores it (WM_SYSCOMMAND, SC_RESTORE) and brings it to
// the front (SetForegroundWindow) itself.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "common/unique_fd.h"

class QLocalServer;

namespace kx {

class TSingleInstance : public QObject {
    Q_OBJECT
  public:
    enum class TClaim { kFirst, kAlreadyRunning, kFailed };

    explicit TSingleInstance(QObject* parent = nullptr);
    ~TSingleInstance() override;

    // Takes the station's place, or asks the running station to come to the
    // front. On Failed, error() says why.
    TClaim Claim();
    QString error() const { return error_; }

    // Run in the first station for each request of a later start.
    std::function<void()> OnRaiseRequest;

  private:
    bool Listen(const QString& socket_path);
    bool AskRunningStation(const QString& socket_path);
    void ServeConnection();

    UniqueFd lock_fd_;  // the lock file, or on Windows the named mutex
    QLocalServer* server_ = nullptr;
    QString error_;
};

}  // namespace kx
