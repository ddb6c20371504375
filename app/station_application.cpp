#include "app/station_application.h"

#include "console/error_box.h"

namespace kx {

TStationApplication::TStationApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("kx-station"));
    SetApplicationTitle(QString::fromUtf8(kApplicationTitle));
}

bool TStationApplication::notify(QObject* receiver, QEvent* event) {
    bool handled = false;
    RunHandler([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

}  // namespace kx
