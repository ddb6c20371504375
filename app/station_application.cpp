#include "station_application.h"

#include <exception>

#include "error_box.h"

namespace kx {

TStationApplication::TStationApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("kx-station"));
    SetApplicationTitle(QString::fromUtf8(kApplicationTitle));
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

}  // namespace kx
