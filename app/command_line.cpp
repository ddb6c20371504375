#include "command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QStandardPaths>

namespace kx {

QString DefaultRecordsDir() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("kx-station/records"));
}

std::optional<TCommandLine> ParseCommandLine(const QStringList& arguments, QString* error) {
    QCommandLineParser parser;
    const QCommandLineOption recordsDir(
        QStringLiteral("records-dir"),
        QStringLiteral("Folder of the record of every unit (default %1).").arg(DefaultRecordsDir()),
        QStringLiteral("DIR"));
    parser.addOption(recordsDir);
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return std::nullopt;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *error =
            QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
        return std::nullopt;
    }
    TCommandLine line;
    line.recordsDir = DefaultRecordsDir();
    if (parser.isSet(recordsDir)) {
        const QString value = parser.value(recordsDir);
        if (value.isEmpty()) {
            *error = QStringLiteral("--records-dir needs a folder.");
            return std::nullopt;
        }
        line.recordsDir = QDir::cleanPath(QDir::current().absoluteFilePath(value));
    }
    return line;
}

}  // namespace kx
