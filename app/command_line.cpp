#include "app/command_line.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace kx {
namespace {

// Qt's own options, which QApplication takes out of the command line. They
// are known here, hidden from the help, so that the line can be checked
// before the application object exists.
void AddQtOptions(QCommandLineParser& parser) {
    for (const char* name : {"platform", "platformpluginpath", "platformtheme", "plugin",
                             "qwindowgeometry", "qwindowicon", "qwindowtitle", "display",
                             "geometry", "session", "style", "stylesheet", "qmljsdebugger"}) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : {"reverse", "widgetcount", "nograb", "dograb", "sync"}) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

// The line database's options.
struct LineOptions {
    QCommandLineOption line_db{
        QStringLiteral("line-db"),
        QStringLiteral("Record also to the line database CONNECTION (a libpq connection string "
                       "or service name, no password) instead of line.conf's; 'none' records "
                       "locally only."),
        QStringLiteral("CONNECTION")};
    QCommandLineOption bench{QStringLiteral("bench"),
                             QStringLiteral("The bench's name in the line database. Default: "
                                            "line.conf's, else the host name."),
                             QStringLiteral("NAME")};
    QCommandLineOption init_line_db{
        QStringLiteral("init-line-db"),
        QStringLiteral("Create or update the line database's schema, then exit.")};

    // False (with line's action Fail) on an empty --line-db.
    bool Take(const QCommandLineParser& parser, StationCommandLine& line) const {
        if (parser.isSet(line_db)) {
            line.line_db = parser.value(line_db);
            if (line.line_db.isEmpty()) {
                line.action = StationCommandLine::TAction::kFail;
                line.text = QStringLiteral("Empty value for '--line-db'.");
                return false;
            }
        }
        line.bench = parser.value(bench);
        line.init_line_db = parser.isSet(init_line_db);
        return true;
    }
};

// --fixtures FILE, read now: false (with line's action Fail) when FILE is
// missing, cannot be read or is bad.
bool TakeFixtures(const QCommandLineParser& parser, const QCommandLineOption& option,
                  StationCommandLine& line) {
    if (!parser.isSet(option)) return true;
    const QString file = parser.value(option);
    std::string error;
    if (file.isEmpty()) {
        error = "Empty value for '--fixtures'.";
    } else if (!QFileInfo(file).isFile()) {
        error = "No fixtures file " + file.toStdString() + ".";
    } else if (!LoadFixtures({QFileInfo(file).filesystemFilePath()}, &line.fixtures, &error)) {
        line.fixtures.clear();
    } else if (line.fixtures.empty()) {
        error = file.toStdString() + ": no fixture line.";
    }
    if (error.empty()) {
        line.fixtures_given = true;
        return true;
    }
    line.action = StationCommandLine::TAction::kFail;
    line.text = QString::fromStdString(error);
    return false;
}

}  // namespace

QString DefaultRecordsDir() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("kx-station/records"));
}

StationCommandLine ParseStationCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Upgrades KX-R818 V2 routers one after another over their serial console,\n"
                       "with the companion TFTP server kx-tftpd serving the two images\n"
                       "zxrouter.img and firmware.img from the images folder."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this text and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    const QCommandLineOption images_dir(
        QStringLiteral("images-dir"),
        QStringLiteral("Serve the images from FOLDER. Default: the current folder when it "
                       "holds both images, else $XDG_DATA_HOME/kx-station/images "
                       "(~/.local/share/kx-station/images)."),
        QStringLiteral("FOLDER"));
    const QCommandLineOption records_dir(
        QStringLiteral("records-dir"),
        QStringLiteral("Keep the record of every unit in FOLDER (a network share, for example). "
                       "Default: $XDG_DATA_HOME/kx-station/records "
                       "(~/.local/share/kx-station/records)."),
        QStringLiteral("FOLDER"));
    const QCommandLineOption fixtures(
        QStringLiteral("fixtures"),
        QStringLiteral("Drive the bench of fixtures FILE sets (fixtures.conf's form) instead of "
                       "those of the settings files."),
        QStringLiteral("FILE"));
    parser.addOptions({help, version, images_dir, records_dir, fixtures});
    const LineOptions line_options;
    parser.addOptions({line_options.line_db, line_options.bench, line_options.init_line_db});
    // Qt's options take one dash (-platform offscreen); so may the station's.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    AddQtOptions(parser);

    StationCommandLine line;
    const bool parsed = parser.parse(arguments);
    // Asked for help, the user gets it even with a mistake elsewhere.
    if (parser.isSet(help)) {
        line.action = StationCommandLine::TAction::kShowHelp;
        // Qt names the program by argv[0], or by a placeholder when no
        // application object exists yet; the usage line names it plainly.
        const QString text = parser.helpText();
        line.text = QStringLiteral("Usage: kx-station [options]") + text.mid(text.indexOf('\n'));
        return line;
    }
    if (parser.isSet(version)) {
        line.action = StationCommandLine::TAction::kShowVersion;
        line.text = QStringLiteral("kx-station " KX_STATION_VERSION "\n");
        return line;
    }
    if (!parsed) {
        line.action = StationCommandLine::TAction::kFail;
        line.text = parser.errorText();
        return line;
    }
    if (!parser.positionalArguments().isEmpty()) {
        line.action = StationCommandLine::TAction::kFail;
        line.text =
            QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
        return line;
    }
    line.images_dir = parser.value(images_dir);
    if (parser.isSet(images_dir) && line.images_dir.isEmpty()) {
        line.action = StationCommandLine::TAction::kFail;
        line.text = QStringLiteral("Empty value for '--images-dir'.");
        return line;
    }
    if (!line_options.Take(parser, line)) return line;
    if (!TakeFixtures(parser, fixtures, line)) return line;
    line.records_dir = DefaultRecordsDir();
    if (parser.isSet(records_dir)) {
        const QString value = parser.value(records_dir);
        if (value.isEmpty()) {
            line.action = StationCommandLine::TAction::kFail;
            line.text = QStringLiteral("Empty value for '--records-dir'.");
            return line;
        }
        line.records_dir = QDir::cleanPath(QDir::current().absoluteFilePath(value));
    }
    return line;
}

}  // namespace kx
