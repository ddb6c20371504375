// kx-station: the KX-R818 V2 upgrade station.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QStandardPaths>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "Unit1.h"
#include "command_line.h"
#include "companion_watch.h"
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
            const auto log = kx::TftpdLogFile();
            kx::WatchCompanion(form, kx::RestartTftpServer(served),
                               QDir::toNativeSeparators(imagesFolder),
                               log ? *log : std::filesystem::path());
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
