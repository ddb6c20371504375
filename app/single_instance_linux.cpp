#include <fcntl.h>
#include <sys/file.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "app/single_instance.h"
#include "common/runtime_dir.h"

namespace kx {
namespace {

constexpr const char* kRaiseRequest = "raise\n";
constexpr const char* kRaiseDone = "raised\n";
// A station that holds the lock but does not listen yet is starting up.
constexpr int kConnectPatienceMs = 10000;
// How long a later start waits for the running station to answer.
constexpr int kAnswerPatienceMs = 30000;
// The longest path a local socket's address holds.
constexpr std::size_t kSocketPathMax = sizeof(sockaddr_un::sun_path) - 1;

// A short name that stays the same for a runtime directory (FNV-1a).
std::string ShortName(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : text) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    char name[32];
    std::snprintf(name, sizeof name, "station-%016llx.sock", static_cast<unsigned long long>(hash));
    return name;
}

// station.sock in the runtime directory; where that path is longer than a
// local socket's address holds, a name of its own for that directory in the
// user's private folder under /tmp, checked as the runtime directory is.
std::optional<std::filesystem::path> SocketPath(const std::filesystem::path& dir,
                                                std::string* error) {
    std::filesystem::path path = StationSocketFileIn(dir);
    if (path.native().size() <= kSocketPathMax) return path;
    const std::filesystem::path short_dir = "/tmp/kx-station-" + std::to_string(::getuid());
    std::string why;
    if (!EnsurePrivateDir(short_dir, &why)) {
        *error = "the station's socket " + path.string() + " is longer than the " +
                 std::to_string(kSocketPathMax) + " bytes a local socket allows, and " + why +
                 "; set XDG_RUNTIME_DIR to a shorter folder";
        return std::nullopt;
    }
    return short_dir / ShortName(dir.string());
}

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
        return TClaim::kFailed;
    }
    const auto lock_path = StationLockFileIn(*dir);
    const auto socket_file = SocketPath(*dir, &reason);
    if (!socket_file) {
        error_ = QString::fromStdString(reason);
        return TClaim::kFailed;
    }
    const QString socket_path = QString::fromStdString(socket_file->string());

    lock_fd_.Reset(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock_fd_.Valid()) {
        error_ = QStringLiteral("cannot open %1: %2")
                     .arg(QString::fromStdString(lock_path.string()), qt_error_string(errno));
        return TClaim::kFailed;
    }
    if (::flock(lock_fd_.Get(), LOCK_EX | LOCK_NB) == 0) {
        return Listen(socket_path) ? TClaim::kFirst : TClaim::kFailed;
    }
    const int lock_error = errno;
    lock_fd_.Reset();
    if (lock_error != EWOULDBLOCK) {
        error_ = QStringLiteral("cannot lock %1: %2")
                     .arg(QString::fromStdString(lock_path.string()), qt_error_string(lock_error));
        return TClaim::kFailed;
    }
    if (!AskRunningStation(socket_path)) {
        qWarning("kx-station: another station is running but did not answer: %s",
                 qPrintable(error_));
    }
    return TClaim::kAlreadyRunning;
}

bool TSingleInstance::Listen(const QString& socket_path) {
    // A socket file left by a station that ended without cleaning up.
    QLocalServer::removeServer(socket_path);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socket_path)) {
        error_ = QStringLiteral("cannot listen on %1: %2").arg(socket_path, server_->errorString());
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

bool TSingleInstance::AskRunningStation(const QString& socket_path) {
    QLocalSocket socket;
    const QDeadlineTimer connect_deadline(kConnectPatienceMs);
    for (;;) {
        socket.connectToServer(socket_path);
        if (socket.waitForConnected(1000)) break;
        if (connect_deadline.hasExpired()) {
            error_ = socket.errorString();
            return false;
        }
        QThread::msleep(100);
    }
    socket.write(kRaiseRequest);
    const QDeadlineTimer answer_deadline(kAnswerPatienceMs);
    while (!socket.canReadLine()) {
        if (answer_deadline.hasExpired() || socket.state() != QLocalSocket::ConnectedState) {
            error_ = QStringLiteral("no answer");
            return false;
        }
        socket.waitForReadyRead(
            static_cast<int>(std::min<qint64>(answer_deadline.remainingTime(), 1000)));
    }
    return socket.readLine() == kRaiseDone;
}

}  // namespace kx
