#include "console_log.h"

#include <QPlainTextEdit>
#include <QTextCursor>

namespace kx {

QString LogDisplayText(std::string_view bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (const char raw : bytes) {
        const auto byte = static_cast<unsigned char>(raw);
        if (byte == '\r') continue;
        if (byte == '\n' || byte == '\t' || (byte >= 0x20 && byte != 0x7F)) {
            text.append(QChar(byte));
        } else if (byte == 0x7F) {
            text.append(QChar(0x2421));
        } else {
            text.append(QChar(0x2400 + byte));
        }
    }
    return text;
}

void AppendToLog(QPlainTextEdit& log, std::string_view bytes) {
    QTextCursor end(log.document());
    end.movePosition(QTextCursor::End);
    end.insertText(LogDisplayText(bytes));
}

void ReplaceLog(QPlainTextEdit& log, std::string_view bytes) {
    log.setPlainText(LogDisplayText(bytes));
}

}  // namespace kx
