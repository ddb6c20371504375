// TStationWindow: what the program's start-up (app/) asks of the station's
// window, whichever it is: the one-unit window TForm_zelkor or the bench
// window of several fixtures. The configuration memo, the images' lines,
// bringing the window to the front, and the records' worker whose status the
// records' alarm shows and whose unwritten records the closing asks about.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace kx {

namespace records {
class RecordWriter;
}  // namespace records

class TStationWindow {
  public:
    virtual ~TStationWindow() = default;

    // The window itself: the parent of its boxes and timers.
    virtual QWidget& Widget() = 0;
    // Appends one line to the configuration memo Memo_set.
    virtual void NoteConfiguration(const QString& line) = 0;
    // The memo's lines on the images: appended the first time, replaced in
    // place after that, whatever was noted since.
    virtual void ShowImageLines(const QStringList& lines) = 0;
    // Restores the window if it is minimized and brings it to the front.
    virtual void RestoreAndRaise() = 0;
    // The records' worker; none until records start.
    virtual void ShowRecordsOf(records::RecordWriter* writer) = 0;
    virtual records::RecordWriter* record_writer() const = 0;
};

}  // namespace kx
