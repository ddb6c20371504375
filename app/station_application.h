// TStationApplication: the program's application object. Its title, "KX-A200
// upgrade v1.0", is the caption of the error boxes; the main window has its
// own caption, which alone fills the title bar.
//
// The window's handlers catch their own exceptions (RunHandler, error_box.h).
// notify() is the last line behind them: an exception that still reaches it
// is shown in the same error box and the event loop goes on.
#pragma once

#include <QApplication>

namespace kx {

inline constexpr const char* kApplicationTitle = "KX-A200 upgrade v1.0";

class TStationApplication : public QApplication {
    Q_OBJECT
  public:
    TStationApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace kx
