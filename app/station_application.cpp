#include "station_application.h"

#include <QMessageBox>
#include <exception>

namespace kx {

QString ErrorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back() > u'.') return message + u'.';
    return message;
}

TStationApplication::TStationApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("kx-station"));
    setApplicationDisplayName(QString::fromUtf8(kApplicationTitle));
}

bool TStationApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowException(QString::fromUtf8(error.what()));
    } catch (...) {
        ShowException(QStringLiteral("Unknown error"));
    }
    return false;
}

void TStationApplication::ShowException(const QString& message) {
    const QString text = ErrorBoxText(message);
    if (reporter_) {
        reporter_(Title(), text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, Title(), text, QMessageBox::Ok, activeWindow());
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.exec();
}

}  // namespace kx
