// kx-station-report: reads the units of some days from a records folder or
// the line database and writes the line's report, one self-contained HTML page, and on request the
// same charts as PNG files. Runs without a display (Qt's offscreen platform).
#include <QApplication>
#include <QBuffer>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

#include "report/charts.h"
#include "report/folder_source.h"
#include "report/html_page.h"
#include "report/line_source.h"
#include "report/page_file.h"
#include "report/tally.h"
#include "report/texts.h"

namespace {

using namespace kx::report;

struct Options {
    QString records;
    std::optional<std::string> line_db;  // the line database instead of a folder
    bool allow_unverified_server = false;
    Query query;
    QString output;
    QString png_folder;
};

int Fail(const QString& message) {
    std::fprintf(stderr, "kx-station-report: %s\n", qUtf8Printable(message));
    return 1;
}

void Describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral(
        "Writes the line's report from the KX-R818 V2 station's records: one HTML page with\n"
        "units per hour (PASS, FAIL and incomplete) per bench, first-pass yield per bench and\n"
        "for the line, the spread of run times and the slowest units, the FAIL and incomplete\n"
        "units with their errors, identities seen more than once, and every row skipped and why."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({
        {QStringLiteral("records-dir"),
         QStringLiteral(
             "The records folder: one bench's, a shared one, or one holding a folder per "
             "bench (default: $XDG_DATA_HOME/kx-station/records)."),
         QStringLiteral("DIR")},
        {QStringLiteral("line-db"),
         QStringLiteral(
             "Read the line database instead: a libpq connection string or a service name of "
             "libpq's service file, without a password (libpq's password file or service "
             "file gives it)."),
         QStringLiteral("CONNECTION")},
        {QStringLiteral("line-db-settings"),
         QStringLiteral("Read the line database the station's settings name (connection in "
                        "/etc/kx-station/line.conf, ~/.config/kx-station/line.conf).")},
        {QStringLiteral("allow-unverified-server"),
         QStringLiteral("With --line-db: hand the password to a server that has not proved who "
                        "it is (no sslmode=verify-full, no channel binding), as line.conf's "
                        "allow_unverified_server = yes does for --line-db-settings.")},
        {QStringLiteral("from"),
         QStringLiteral("First day, YYYY-MM-DD (default: the day of --to)."),
         QStringLiteral("DAY")},
        {QStringLiteral("to"), QStringLiteral("Last day, YYYY-MM-DD (default: today, local time)."),
         QStringLiteral("DAY")},
        {QStringLiteral("bench"),
         QStringLiteral("Only this bench (its host name); may be given more than once."),
         QStringLiteral("NAME")},
        {{QStringLiteral("o"), QStringLiteral("output")},
         QStringLiteral("The page to write (default: kx-station-report-FIRST[_LAST].html here)."),
         QStringLiteral("FILE")},
        {QStringLiteral("png"), QStringLiteral("Also write each chart as a PNG file into DIR."),
         QStringLiteral("DIR")},
    });
}

std::optional<DayNumber> Day(const QString& text) {
    return ParseDay(text.toStdString());
}

// Where the units come from: a folder (the default) or the line database.
bool ReadSource(const QCommandLineParser& parser, Options& options, QString& problem) {
    const bool folder = parser.isSet(QStringLiteral("records-dir"));
    const bool line_db = parser.isSet(QStringLiteral("line-db"));
    const bool settings = parser.isSet(QStringLiteral("line-db-settings"));
    if (int{folder} + int{line_db} + int{settings} > 1) {
        problem = QStringLiteral("give one of --records-dir, --line-db and --line-db-settings");
        return false;
    }
    options.allow_unverified_server = parser.isSet(QStringLiteral("allow-unverified-server"));
    if (options.allow_unverified_server && !line_db) {
        problem = QStringLiteral("--allow-unverified-server goes with --line-db only");
        return false;
    }
    if (line_db) {
        options.line_db = parser.value(QStringLiteral("line-db")).toStdString();
        if (options.line_db->empty()) {
            problem = QStringLiteral("--line-db: no connection given");
            return false;
        }
    }
    if (settings) {
        std::string connection;
        std::string error;
        if (!SettingsLineConnection(&connection, &options.allow_unverified_server, &error)) {
            problem = QString::fromStdString(error);
            return false;
        }
        options.line_db = connection;
    }
    options.records = parser.isSet(QStringLiteral("records-dir"))
                          ? parser.value(QStringLiteral("records-dir"))
                          : QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                QStringLiteral("/kx-station/records");
    return true;
}

// Reads the options; an empty result with the reason set when they are wrong.
std::optional<Options> ReadOptions(const QCommandLineParser& parser, QString& problem) {
    Options options;
    if (!ReadSource(parser, options, problem)) return std::nullopt;
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const QString to_text =
        parser.isSet(QStringLiteral("to")) ? parser.value(QStringLiteral("to")) : today;
    const QString from_text =
        parser.isSet(QStringLiteral("from")) ? parser.value(QStringLiteral("from")) : to_text;
    const auto first = Day(from_text);
    const auto last = Day(to_text);
    if (!first || !last) {
        problem = QStringLiteral("not a day (YYYY-MM-DD): %1").arg(first ? to_text : from_text);
        return std::nullopt;
    }
    if (*first > *last) {
        problem = QStringLiteral("--from %1 is after --to %2").arg(from_text, to_text);
        return std::nullopt;
    }
    options.query.first_day = *first;
    options.query.last_day = *last;
    for (const QString& bench : parser.values(QStringLiteral("bench"))) {
        options.query.benches.push_back(bench.toStdString());
    }
    const QString span = *first == *last ? from_text : from_text + QStringLiteral("_") + to_text;
    options.output = parser.isSet(QStringLiteral("output"))
                         ? parser.value(QStringLiteral("output"))
                         : QStringLiteral("kx-station-report-%1.html").arg(span);
    options.png_folder = parser.value(QStringLiteral("png"));
    return options;
}

PageHeading Heading(const Options& options, const RecordSource& source) {
    PageHeading heading;
    heading.source = QString::fromStdString(source.Describe());
    heading.days = QString::fromStdString(DayText(options.query.first_day));
    if (options.query.last_day != options.query.first_day) {
        heading.days +=
            QStringLiteral(" – ") + QString::fromStdString(DayText(options.query.last_day));
    }
    for (const std::string& bench : options.query.benches) {
        heading.benches += (heading.benches.isEmpty() ? QString() : QStringLiteral(", ")) +
                           QString::fromStdString(bench);
    }
    heading.made = QDateTime::currentDateTime().toString(Qt::ISODate);
    return heading;
}

bool WritePage(const QString& path, const QByteArray& bytes, QString* error) {
    std::string failure;
    if (WritePageFile(QFile::encodeName(path).toStdString(),
                      std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                      &failure)) {
        return true;
    }
    *error = QString::fromStdString(failure);
    return false;
}

int WritePng(const std::vector<RenderedChart>& charts, const QString& folder) {
    if (!QDir().mkpath(folder))
        return Fail(QStringLiteral("%1: cannot make the folder").arg(folder));
    for (const RenderedChart& chart : charts) {
        const QString file = QDir(folder).filePath(chart.name + QStringLiteral(".png"));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QString error = QStringLiteral("cannot make the picture");
        if (!chart.png.save(&buffer, "PNG") || !WritePage(file, bytes, &error)) {
            return Fail(QStringLiteral("%1: %2").arg(file, error));
        }
    }
    return 0;
}

int Run(const Options& options) {
    std::unique_ptr<RecordSource> source;
    if (options.line_db) {
        std::string error;
        source = MakeLineSource(*options.line_db, options.allow_unverified_server, &error);
        if (!source)
            return Fail(QStringLiteral("--line-db: %1").arg(QString::fromStdString(error)));
        const std::string warning =
            LineSourceWarning(*options.line_db, options.allow_unverified_server);
        if (!warning.empty()) std::fprintf(stderr, "kx-station-report: %s\n", warning.c_str());
    } else {
        source = std::make_unique<RecordsFolder>(options.records.toStdString());
    }
    Tally tally;
    try {
        source->Read(options.query, tally);
    } catch (const SourceError& error) {
        return Fail(QString::fromStdString(error.what()));
    }
    const Texts texts(QLocale::system());
    const std::vector<RenderedChart> charts =
        MakeCharts(tally, texts, !options.png_folder.isEmpty());
    QString error;
    if (!WritePage(options.output,
                   PageHtml(tally, Heading(options, *source), charts, texts).toUtf8(), &error)) {
        return Fail(QStringLiteral("%1: %2").arg(options.output, error));
    }
    if (!options.png_folder.isEmpty() && WritePng(charts, options.png_folder) != 0) return 1;
    std::printf("%s: %llu runs, %llu units, %llu rows skipped, %llu files read\n",
                qUtf8Printable(options.output), static_cast<unsigned long long>(tally.rows()),
                static_cast<unsigned long long>(tally.units()),
                static_cast<unsigned long long>(tally.skipped_rows()),
                static_cast<unsigned long long>(tally.files()));
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    // The charts are drawn offscreen: no display is needed, nor used.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kx-station-report"));
    QApplication::setApplicationVersion(QStringLiteral(KX_REPORT_VERSION));
    QCommandLineParser parser;
    Describe(parser);
    if (!parser.parse(QApplication::arguments())) return Fail(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version"))) parser.showVersion();
    if (!parser.positionalArguments().isEmpty()) {
        return Fail(
            QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().front()));
    }
    QString problem;
    const std::optional<Options> options = ReadOptions(parser, problem);
    if (!options) return Fail(problem);
    return Run(*options);
}
