#include "console/error_box.h"

#include <QApplication>
#include <QMessageBox>
#include <utility>

namespace kx {
namespace {

TErrorReporter& Reporter() {
    static TErrorReporter reporter;
    return reporter;
}

QString& Title() {
    static QString title;
    return title;
}

}  // namespace

void SetApplicationTitle(const QString& title) {
    Title() = title;
}

QString ApplicationTitle() {
    return Title().isEmpty() ? QGuiApplication::applicationDisplayName() : Title();
}

QString ErrorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back() > u'.') return message + u'.';
    return message;
}

void SetErrorReporter(TErrorReporter reporter) {
    Reporter() = std::move(reporter);
}

void ShowException(const QString& message) {
    const QString caption = ApplicationTitle();
    const QString text = ErrorBoxText(message);
    if (Reporter()) {
        Reporter()(caption, text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.exec();
}

}  // namespace kx
