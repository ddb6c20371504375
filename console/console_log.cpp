#include "console_log.h"

#include <QPlainTextEdit>
#include <QTextCursor>

namespace kx {

QString LogDisplayText(std::string_view bytes, LogTail& tail) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (const char raw : bytes) {
        const auto byte = static_cast<unsigned char>(raw);
        if (byte == '\n') {
            if (!(tail.beforeLast == '\r' && tail.last == '\n')) text.append(u'\n');
        } else if (byte == '\r') {
            // Shown by the line feed that follows it.
        } else if (byte == '\t' || (byte >= 0x20 && byte != 0x7F)) {
            text.append(QChar(byte));
        } else if (byte == 0x7F) {
            text.append(QChar(0x2421));
        } else {
            text.append(QChar(0x2400 + byte));
        }
        tail.beforeLast = tail.last;
        tail.last = raw;
    }
    return text;
}

void AppendToLog(QPlainTextEdit& log, std::string_view bytes, LogTail& tail) {
    if (log.document()->isEmpty()) tail = LogTail{};
    QTextCursor end(log.document());
    end.movePosition(QTextCursor::End);
    end.insertText(LogDisplayText(bytes, tail));
}

void ReplaceLog(QPlainTextEdit& log, std::string_view bytes, LogTail& tail) {
    tail = LogTail{};
    log.setPlainText(LogDisplayText(bytes, tail));
}

}  // namespace kx
