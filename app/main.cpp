// kx-station: the KX-R818 V2 upgrade station.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QStandardPaths>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>

#include "app/command_line.h"
#include "app/companion_watch.h"
#include "app/images_folder.h"
#include "app/line_options.h"
#include "app/restart_tftp_server.h"
#include "app/single_instance.h"
#include "app/station_application.h"
#include "app/station_records.h"
#include "app/station_start.h"
#include "common/fixtures.h"
#include "common/program_arguments.h"
#include "common/runtime_dir.h"
#include "console/error_box.h"
#include "linedb/line_start.h"
#include "station/unit_session.h"

namespace {

// UTF-8 words, from the UTF-16 command line on Windows (program_arguments.h).
QStringList RawArguments(int argc, char** argv) {
    QStringList arguments;
    for (const std::string& word : kx::ProgramArguments(argc, argv)) {
        arguments << QString::fromStdString(word);
    }
    return arguments;
}

// The bench's fixtures, read once at start: --fixtures' file, else
// fixtures.conf. None gives the one-unit window; so does a bad file, whose
// fault the configuration memo then shows.
std::vector<kx::Fixture> BenchFixtures(const kx::StationCommandLine& line, QString* fault) {
    if (line.fixtures_given) return line.fixtures;
    std::vector<kx::Fixture> fixtures;
    std::string error;
    if (!kx::LoadFixtures(kx::FixturesFiles(), &fixtures, &error)) {
        *fault = QStringLiteral("Fixtures settings: ") + QString::fromStdString(error);
    }
    return fixtures;
}

// Builds the station's window (the one-unit window or the bench window),
// its records and the images folder's watch, and runs the event loop.
int RunStation(const kx::StationCommandLine& line, bool line_ready, const QString& line_error,
               kx::linedb::LineSettings line_settings, const QString& images_folder,
               kx::TSingleInstance& instance) {
    // From Qt's UTF-16 text, so that no name is narrowed through a code page.
    const std::filesystem::path served = QFileInfo(images_folder).filesystemFilePath();
    QString fixtures_fault;
    const std::vector<kx::Fixture> fixtures = BenchFixtures(line, &fixtures_fault);
    // Each unit lives in its session; the window shows it and the records
    // write it down.
    kx::StationStart station;
    kx::BuildStation(station, fixtures, [&station, &served, &images_folder, &fixtures] {
        const auto log = kx::TftpdLogFile();
        kx::WatchCompanion(*station.window, kx::RestartTftpServer(served, fixtures),
                           QDir::toNativeSeparators(images_folder),
                           log ? *log : std::filesystem::path());
    });
    kx::TStationWindow& window = *station.window;
    if (!fixtures_fault.isEmpty()) window.NoteConfiguration(fixtures_fault);
    kx::TImagesFolderWatch images(
        images_folder, [&window](const QStringList& lines) { window.ShowImageLines(lines); });
    if (!line_ready)
        window.NoteConfiguration(QStringLiteral("Line database settings: ") + line_error);
    line_settings.images = served;
    station.records->Start(QFileInfo(line.records_dir).filesystemFilePath(), line_settings);
    instance.OnRaiseRequest = [&window] {
        kx::RunHandler([&window] { window.RestoreAndRaise(); });
    };
    window.Widget().show();
    const int status = kx::TStationApplication::exec();
    instance.OnRaiseRequest = nullptr;
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    using TAction = kx::StationCommandLine::TAction;
    // Answered before anything touches the display.
    const kx::StationCommandLine line = kx::ParseStationCommandLine(RawArguments(argc, argv));
    switch (line.action) {
        case TAction::kShowHelp:
        case TAction::kShowVersion:
            std::fputs(line.text.toLocal8Bit().constData(), stdout);
            return 0;
        case TAction::kFail:
            std::fprintf(stderr, "kx-station: %s\nTry 'kx-station --help'.\n",
                         line.text.toLocal8Bit().constData());
            return 2;
        case TAction::kRun:
            break;
    }

    kx::linedb::LineSettings line_settings;
    QString line_error;
    const bool line_ready = kx::StationLineSettings(line, {}, &line_settings, &line_error);
    if (!line_ready) std::fprintf(stderr, "kx-station: %s\n", line_error.toLocal8Bit().constData());
    if (line.init_line_db)
        return line_ready ? kx::linedb::InitLineDatabase(line_settings, std::cerr) : 1;

    kx::TStationApplication application(argc, argv);
    application.setWindowIcon(QIcon(QStringLiteral(":/pictures/station_icon.png")));
    // Ties the window to the desktop entry kx-station.desktop and its icon.
    kx::TStationApplication::setDesktopFileName(QStringLiteral("kx-station"));

    QString folder_error;
    const QString images_folder = kx::ChooseImagesFolder(
        line.images_dir, QDir::currentPath(),
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), &folder_error);
    if (images_folder.isEmpty()) {
        std::fprintf(stderr, "kx-station: %s\n", folder_error.toLocal8Bit().constData());
        kx::ShowException(QStringLiteral("Cannot start the station: ") + folder_error);
        return 2;
    }

    kx::TSingleInstance instance;
    switch (instance.Claim()) {
        case kx::TSingleInstance::TClaim::kAlreadyRunning:
            return 0;
        case kx::TSingleInstance::TClaim::kFailed:
            std::fprintf(stderr, "kx-station: cannot start the station: %s\n",
                         instance.error().toLocal8Bit().constData());
            kx::ShowException(QStringLiteral("Cannot start the station: ") + instance.error());
            return 1;
        case kx::TSingleInstance::TClaim::kFirst:
            break;
    }

    try {
        return RunStation(line, line_ready, line_error, line_settings, images_folder, instance);
    } catch (const std::exception& error) {
        kx::ShowException(QString::fromUtf8(error.what()));
        return 1;
    }
}
