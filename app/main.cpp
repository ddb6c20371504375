// kx-station: the KX-R818 V2 upgrade station.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QStandardPaths>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>

#include "Unit1.h"
#include "command_line.h"
#include "error_box.h"
#include "images_folder.h"
#include "program_arguments.h"
#include "restart_tftp_server.h"
#include "runtime_dir.h"
#include "single_instance.h"
#include "station_application.h"

namespace {

// UTF-8 words, from the UTF-16 command line on Windows (program_arguments.h).
QStringList RawArguments(int argc, char** argv) {
    QStringList arguments;
    for (const std::string& word : kx::ProgramArguments(argc, argv)) {
        arguments << QString::fromStdString(word);
    }
    return arguments;
}

// How long a fresh companion may take to serve: its own wait for the port
// (5 s) and its start, with room to spare.
constexpr int kCompanionStartMs = 20000;
constexpr int kCompanionCheckMs = 100;

// The companion log's last line: why a server that ended did not serve.
QString LastLogLine() {
    const auto log = kx::TftpdLogFile();
    if (!log) return {};
    std::ifstream in(*log, std::ios::binary);
    std::string line;
    std::string last;
    while (std::getline(in, line)) {
        if (!line.empty()) last = line;
    }
    return QString::fromUtf8(last);
}

// Watches the companion just started and says in the configuration memo
// when it does not come to serve the images folder the memo shows: UDP port
// 69 is then served by some other server, or by none.
void WatchCompanion(kx::TForm_zelkor& form, kx::TftpServerWatch started, const QString& folder) {
    auto watch = std::make_shared<kx::TftpServerWatch>(std::move(started));
    auto* timer = new QTimer(&form);
    auto waited = std::make_shared<int>(0);
    const auto check = [&form, watch, timer, waited, folder] {
        if (!timer->isActive()) return;  // already told
        const kx::TftpServerState state = watch->Check();
        *waited += kCompanionCheckMs;
        if (state == kx::TftpServerState::kStarting && *waited < kCompanionStartMs) return;
        timer->stop();
        timer->deleteLater();
        if (state == kx::TftpServerState::kServing) return;
        QString why = QStringLiteral("kx-tftpd did not start serving within %1 s")
                          .arg(kCompanionStartMs / 1000);
        if (state == kx::TftpServerState::kNotServing) {
            const QString last = LastLogLine();
            why = last.isEmpty() ? QStringLiteral("kx-tftpd could not be started")
                                 : QStringLiteral("kx-tftpd ended: ") + last;
        }
        form.NoteConfiguration(
            QStringLiteral("警告: UDP 69 端口的 TFTP 服务器不提供 %1").arg(folder));
        form.NoteConfiguration(QStringLiteral("  ") + why);
    };
    QObject::connect(timer, &QTimer::timeout, &form, [check] { kx::RunHandler(check); });
    timer->start(kCompanionCheckMs);
    check();
}

}  // namespace

int main(int argc, char** argv) {
    using TAction = kx::StationCommandLine::TAction;
    // Answered before anything touches the display.
    const kx::StationCommandLine line = kx::ParseStationCommandLine(RawArguments(argc, argv));
    switch (line.action) {
        case TAction::ShowHelp:
        case TAction::ShowVersion:
            std::fputs(line.text.toLocal8Bit().constData(), stdout);
            return 0;
        case TAction::Fail:
            std::fprintf(stderr, "kx-station: %s\nTry 'kx-station --help'.\n",
                         line.text.toLocal8Bit().constData());
            return 2;
        case TAction::Run:
            break;
    }

    kx::TStationApplication application(argc, argv);
    application.setWindowIcon(QIcon(QStringLiteral(":/pictures/station_icon.png")));
    // Ties the window to the desktop entry kx-station.desktop and its icon.
    kx::TStationApplication::setDesktopFileName(QStringLiteral("kx-station"));

    QString folderError;
    const QString imagesFolder = kx::ChooseImagesFolder(
        line.imagesDir, QDir::currentPath(),
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), &folderError);
    if (imagesFolder.isEmpty()) {
        std::fprintf(stderr, "kx-station: %s\n", folderError.toLocal8Bit().constData());
        kx::ShowException(QStringLiteral("Cannot start the station: ") + folderError);
        return 2;
    }

    kx::TSingleInstance instance;
    switch (instance.Claim()) {
        case kx::TSingleInstance::TClaim::AlreadyRunning:
            return 0;
        case kx::TSingleInstance::TClaim::Failed:
            kx::ShowException(QStringLiteral("Cannot start the station: ") + instance.error());
            return 1;
        case kx::TSingleInstance::TClaim::First:
            break;
    }

    try {
        // From Qt's UTF-16 text, so that no name is narrowed through a code page.
        const std::filesystem::path served = QFileInfo(imagesFolder).filesystemFilePath();
        kx::TForm_zelkor form([&form, &served, &imagesFolder] {
            WatchCompanion(form, kx::RestartTftpServer(served),
                           QDir::toNativeSeparators(imagesFolder));
        });
        for (const QString& note : kx::DescribeImages(imagesFolder)) form.NoteConfiguration(note);
        form.Records.Start(QFileInfo(line.recordsDir).filesystemFilePath());
        instance.OnRaiseRequest = [&form] { kx::RunHandler([&form] { form.RestoreAndRaise(); }); };
        form.show();
        const int status = kx::TStationApplication::exec();
        instance.OnRaiseRequest = nullptr;
        return status;
    } catch (const std::exception& error) {
        kx::ShowException(QString::fromUtf8(error.what()));
        return 1;
    }
}
