// TRecordsAlarm: the records' alarm, a red banner over the maker's logo
// (Image1) shown for as long as records wait for the disk, so that a full or
// unwritable records folder is seen at a glance and not only as a line in
// Memo_set. It reads the records worker's status twice a second; it hides
// again once every record is written. Its tool tip says why they wait and
// where they are kept. It changes no text the window shows.
#pragma once

#include <QLabel>
#include <QTimer>

namespace kx {

class TStationWindow;

class TRecordsAlarm : public QLabel {
    Q_OBJECT
  public:
    static constexpr int kPollMs = 500;

    // Over place of the window (where the one-unit window has its logo).
    TRecordsAlarm(TStationWindow& window, const QRect& place);

    // Reads the worker's status now and shows or hides the banner.
    void Refresh();

  private:
    TStationWindow& window_;
    QTimer poll_;
};

}  // namespace kx
