// kx-station: the KX-R818 V2 upgrade station.
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QStandardPaths>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>

#include "Unit1.h"
#include "command_line.h"
#include "error_box.h"
#include "images_folder.h"
#include "line_options.h"
#include "line_start.h"
#include "restart_tftp_server.h"
#include "single_instance.h"
#include "station_application.h"

namespace {

QStringList RawArguments(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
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

    kx::records::LineSettings lineSettings;
    QString lineError;
    const bool lineReady = kx::StationLineSettings(line, {}, &lineSettings, &lineError);
    if (!lineReady) std::fprintf(stderr, "kx-station: %s\n", lineError.toLocal8Bit().constData());
    if (line.initLineDb)
        return lineReady ? kx::records::InitLineDatabase(lineSettings, std::cerr) : 1;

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

    const std::filesystem::path served(QFile::encodeName(imagesFolder).toStdString());

    try {
        kx::TForm_zelkor form([&served] { kx::RestartTftpServer(served); });
        for (const QString& note : kx::DescribeImages(imagesFolder)) form.NoteConfiguration(note);
        if (!lineReady)
            form.NoteConfiguration(QStringLiteral("Line database settings: ") + lineError);
        lineSettings.images = served;
        form.Records.Start(line.recordsDir.toStdString(), lineSettings);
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
