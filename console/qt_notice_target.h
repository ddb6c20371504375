// TQtNoticeTarget: where the serial link's threads post their notices. Each
// notice becomes a Qt event posted to this object, which lives in the
// user-interface thread; the event loop hands the notices to OnNotice there,
// one at a time and in the order they were posted. Posting never blocks.
#pragma once

#include <QEvent>
#include <QObject>
#include <functional>

#include "comm.h"

namespace kx {

class TQtNoticeTarget : public QObject, public TNoticeTarget {
    Q_OBJECT
  public:
    using TNoticeHandler = std::function<void(TNotice& Notice)>;

    explicit TQtNoticeTarget(QObject* parent = nullptr);

    // Any thread.
    bool PostNotice(TNotice notice) noexcept override;

    // User-interface thread; set before the link starts.
    TNoticeHandler OnNotice;

  protected:
    void customEvent(QEvent* event) override;
};

}  // namespace kx
