#include "single_instance.h"

#include <fcntl.h>
#include <sys/file.h>

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <cerrno>

#include "runtime_dir.h"

namespace kx {
namespace {

constexpr const char* kRaiseRequest = "raise\n";
constexpr const char* kRaiseDone = "raised\n";
// A station that holds the lock but does not listen yet is starting up.
constexpr int kConnectPatienceMs = 10000;
// How long a later start waits for the running station to answer.
constexpr int kAnswerPatienceMs = 30000;

}  // namespace

TSingleInstance::TSingleInstance(QObject* parent) : QObject(parent) {}

TSingleInstance::~TSingleInstance() {
    if (server_ != nullptr) server_->close();
}

TSingleInstance::TClaim TSingleInstance::Claim() {
    std::string reason;
    const auto dir = StationRuntimeDir(&reason);
    if (!dir) {
        error_ = QString::fromStdString(reason);
        return TClaim::Failed;
    }
    const auto lockPath = StationLockFileIn(*dir);
    const QString socketPath = QString::fromStdString(StationSocketFileIn(*dir).string());

    lockFd_.Reset(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lockFd_.Valid()) {
        error_ = QStringLiteral("cannot open %1: %2")
                     .arg(QString::fromStdString(lockPath.string()), qt_error_string(errno));
        return TClaim::Failed;
    }
    if (::flock(lockFd_.Get(), LOCK_EX | LOCK_NB) == 0) {
        return Listen(socketPath) ? TClaim::First : TClaim::Failed;
    }
    const int lockError = errno;
    lockFd_.Reset();
    if (lockError != EWOULDBLOCK) {
        error_ = QStringLiteral("cannot lock %1: %2")
                     .arg(QString::fromStdString(lockPath.string()), qt_error_string(lockError));
        return TClaim::Failed;
    }
    if (!AskRunningStation(socketPath)) {
        qWarning("kx-station: another station is running but did not answer: %s",
                 qPrintable(error_));
    }
    return TClaim::AlreadyRunning;
}

bool TSingleInstance::Listen(const QString& socketPath) {
    // A socket file left by a station that ended without cleaning up.
    QLocalServer::removeServer(socketPath);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath)) {
        error_ = QStringLiteral("cannot listen on %1: %2").arg(socketPath, server_->errorString());
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &TSingleInstance::ServeConnection);
    return true;
}

void TSingleInstance::ServeConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine();
                if (line != kRaiseRequest) continue;
                if (OnRaiseRequest) OnRaiseRequest();
                socket->write(kRaiseDone);
                socket->flush();
            }
            // Nobody sends long lines; drop anything that is not a request.
            if (socket->bytesAvailable() > 64) socket->abort();
        });
    }
}

bool TSingleInstance::AskRunningStation(const QString& socketPath) {
    QLocalSocket socket;
    const QDeadlineTimer connectDeadline(kConnectPatienceMs);
    for (;;) {
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(1000)) break;
        if (connectDeadline.hasExpired()) {
            error_ = socket.errorString();
            return false;
        }
        QThread::msleep(100);
    }
    socket.write(kRaiseRequest);
    const QDeadlineTimer answerDeadline(kAnswerPatienceMs);
    while (!socket.canReadLine()) {
        if (answerDeadline.hasExpired() || socket.state() != QLocalSocket::ConnectedState) {
            error_ = QStringLiteral("no answer");
            return false;
        }
        socket.waitForReadyRead(
            static_cast<int>(std::min<qint64>(answerDeadline.remainingTime(), 1000)));
    }
    return socket.readLine() == kRaiseDone;
}

}  // namespace kx
