#include "app/companion_watch.h"

#include <QTimer>
#include <QWidget>
#include <fstream>
#include <memory>
#include <string>

#include "console/error_box.h"
#include "console/station_window.h"

namespace kx {
namespace {

constexpr int kCompanionCheckMs = 100;

// The log's last line: why a server that ended did not serve.
QString LastLogLine(const std::filesystem::path& log_file) {
    if (log_file.empty()) return {};
    std::ifstream in(log_file, std::ios::binary);
    std::string line;
    std::string last;
    while (std::getline(in, line)) {
        if (!line.empty()) last = line;
    }
    return QString::fromUtf8(last);
}

}  // namespace

void WatchCompanion(TStationWindow& window, TftpServerWatch started, const QString& folder,
                    const std::filesystem::path& log_file) {
    auto watch = std::make_shared<TftpServerWatch>(std::move(started));
    auto* timer = new QTimer(&window.Widget());
    auto waited = std::make_shared<int>(0);
    const auto check = [&window, watch, timer, waited, folder, log_file] {
        if (!timer->isActive()) return;  // already told
        const TftpServerState state = watch->Check();
        *waited += kCompanionCheckMs;
        if (state == TftpServerState::kStarting && *waited < kCompanionStartMs) return;
        timer->stop();
        timer->deleteLater();
        if (state == TftpServerState::kServing) return;
        QString why = QStringLiteral("kx-tftpd did not start serving within %1 s")
                          .arg(kCompanionStartMs / 1000);
        if (state == TftpServerState::kNotServing) {
            const QString last = LastLogLine(log_file);
            why = last.isEmpty() ? QStringLiteral("kx-tftpd could not be started")
                                 : QStringLiteral("kx-tftpd ended: ") + last;
        }
        window.NoteConfiguration(
            QStringLiteral("警告: UDP 69 端口的 TFTP 服务器不提供 %1").arg(folder));
        window.NoteConfiguration(QStringLiteral("  ") + why);
    };
    QObject::connect(timer, &QTimer::timeout, &window.Widget(), [check] { RunHandler(check); });
    timer->start(kCompanionCheckMs);
    check();
}

}  // namespace kx
