#include "console/configuration_memo.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace kx {

void ShowImageLinesIn(QPlainTextEdit& memo, const QStringList& lines, ImageLinesPlace& place) {
    QTextDocument& document = *memo.document();
    if (place.first < 0) {
        place.first = document.isEmpty() ? 0 : document.blockCount();
        place.count = static_cast<int>(lines.size());
        for (const QString& line : lines) memo.appendPlainText(line);
        return;
    }
    QTextCursor cursor(document.findBlockByNumber(place.first));
    const QTextBlock last = document.findBlockByNumber(place.first + place.count - 1);
    cursor.setPosition(last.position() + last.length() - 1, QTextCursor::KeepAnchor);
    cursor.insertText(lines.join(u'\n'));
    place.count = static_cast<int>(lines.size());
}

}  // namespace kx
