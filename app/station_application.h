// TStationApplication: the program's application object. Its title, "KX-A200
// upgrade v1.0", is what the taskbar and error boxes show; the main window has
// its own caption.
//
// Every event goes through notify(). An exception that escapes a handler ends
// that handler there: notify() catches it, shows its message in a modal
// error box captioned with the application title (a full stop is added when
// the message's last character sorts after "."), and the event loop goes on.
// No exception crosses Qt's event machinery.
#pragma once

#include <QApplication>
#include <QString>
#include <functional>

namespace kx {

inline constexpr const char* kApplicationTitle = "KX-A200 upgrade v1.0";

// The text of the error box for an exception's message.
QString ErrorBoxText(const QString& message);

class TStationApplication : public QApplication {
    Q_OBJECT
  public:
    // Shows text under caption; the default is a modal critical QMessageBox.
    using TErrorReporter = std::function<void(const QString& caption, const QString& text)>;

    TStationApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Shows an exception's message as the main loop does.
    void ShowException(const QString& message);

    void SetErrorReporter(TErrorReporter reporter) { reporter_ = std::move(reporter); }
    QString Title() const { return applicationDisplayName(); }

  private:
    TErrorReporter reporter_;
};

}  // namespace kx
