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

class TForm_zelkor;

class TRecordsAlarm : public QLabel {
    Q_OBJECT
  public:
    static constexpr int kPollMs = 500;

    explicit TRecordsAlarm(TForm_zelkor& form);

    // Reads the worker's status now and shows or hides the banner.
    void Refresh();

  private:
    TForm_zelkor& form_;
    QTimer poll_;
};

}  // namespace kx
