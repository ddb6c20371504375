#include "console/translated_notice.h"

#include <QCoreApplication>
#include <QStringList>

namespace kx {
namespace {

// %1..%9 replaced by args in one pass, so that an argument's own "%2" (a
// path, a server's message) stays as it is.
QString Fill(const QString& source, const QStringList& args) {
    QString line;
    line.reserve(source.size());
    for (qsizetype i = 0; i < source.size(); ++i) {
        const bool marker = source[i] == u'%' && i + 1 < source.size() && source[i + 1] >= u'1' &&
                            source[i + 1] <= u'9';
        const qsizetype index = marker ? source[i + 1].unicode() - u'1' : 0;
        if (marker && index < args.size()) {
            line += args[index];
            ++i;
        } else {
            line += source[i];
        }
    }
    return line;
}

}  // namespace

QString TranslatedNotice(const NoticeText& notice) {
    QStringList args;
    for (std::size_t i = 0; i < notice.args.size(); ++i) {
        const std::string& arg = notice.args[i];
        const bool marked = i < 32 && (notice.marked & (1U << i)) != 0;
        args << (marked ? QCoreApplication::translate(kNoticeContext, arg.c_str())
                        : QString::fromStdString(arg));
    }
    return Fill(QCoreApplication::translate(kNoticeContext, notice.source), args);
}

}  // namespace kx
