#include "console/console_log.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace kx {
namespace {

constexpr int kLogKeptChars = kLogMaxChars / 4 * 3;
// A cut goes back to the start of its line when that lies this near.
constexpr int kLineStartReach = 4096;

// Cuts the oldest text down to kLogKeptChars, below the notice that says so.
void CutOldestText(QTextDocument& document) {
    const QString notice = QString::fromUtf8(kLogCutNotice);
    const QTextBlock first = document.firstBlock();
    const bool notice_shown = first.text() == notice && first.next().isValid();
    const int from = notice_shown ? first.next().position() : 0;
    int to = document.characterCount() - kLogKeptChars;
    const QTextBlock line = document.findBlock(to);
    if (line.position() > from && to - line.position() <= kLineStartReach) to = line.position();
    if (to <= from) return;
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    if (!notice_shown) cursor.insertText(notice + u'\n');
    cursor.endEditBlock();
}

}  // namespace

QString LogDisplayText(std::string_view bytes, LogTail& tail) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (const char raw : bytes) {
        const auto byte = static_cast<unsigned char>(raw);
        if (byte == '\n') {
            if (!(tail.before_last == '\r' && tail.last == '\n')) text.append(u'\n');
        } else if (byte == '\r') {
            // Shown by the line feed that follows it.
        } else if (byte == '\t' || (byte >= 0x20 && byte != 0x7F)) {
            text.append(QChar(byte));
        } else if (byte == 0x7F) {
            text.append(QChar(0x2421));
        } else {
            text.append(QChar(0x2400 + byte));
        }
        tail.before_last = tail.last;
        tail.last = raw;
    }
    return text;
}

void AppendToLog(QPlainTextEdit& log, std::string_view bytes, LogTail& tail) {
    if (log.document()->isEmpty()) tail = LogTail{};
    QTextCursor end(log.document());
    end.movePosition(QTextCursor::End);
    end.insertText(LogDisplayText(bytes, tail));
    if (log.document()->characterCount() > kLogMaxChars) CutOldestText(*log.document());
}

void ReplaceLog(QPlainTextEdit& log, std::string_view bytes, LogTail& tail) {
    tail = LogTail{};
    log.setPlainText(LogDisplayText(bytes, tail));
}

}  // namespace kx
