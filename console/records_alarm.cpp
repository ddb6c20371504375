#include "console/records_alarm.h"

#include <QFont>
#include <QPalette>

#include "console/station_window.h"
#include "records/record_files.h"
#include "records/record_writer.h"

namespace kx {
namespace {

const QColor kAlarmBackground(255, 0, 0);
const QColor kAlarmText(255, 255, 255);

}  // namespace

TRecordsAlarm::TRecordsAlarm(TStationWindow& window, const QRect& place)
    : QLabel(&window.Widget()), window_(window) {
    setObjectName(QStringLiteral("RecordsAlarm"));
    setGeometry(place);
    QFont font(QString::fromUtf8("宋体"));
    font.setPixelSize(16);
    font.setBold(true);
    setFont(font);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, kAlarmBackground);
    colours.setColor(QPalette::WindowText, kAlarmText);
    setPalette(colours);
    setAutoFillBackground(true);
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    hide();
    poll_.setInterval(kPollMs);
    connect(&poll_, &QTimer::timeout, this, &TRecordsAlarm::Refresh);
    poll_.start();
}

void TRecordsAlarm::Refresh() {
    const records::RecordWriter* writer = window_.record_writer();
    const records::WriterStatus status =
        writer != nullptr ? writer->Status() : records::WriterStatus{};
    if (status.unwritten == 0) {
        hide();
        return;
    }
    const QString count = QString::number(status.unwritten);
    setText(QString::fromUtf8("记录未写入: ") + count + QStringLiteral("\nRecords not written: ") +
            count);
    QString why = QString::fromStdString(status.failure);
    if (!status.kept_in.empty()) {
        why += QStringLiteral("\nKept for the next start in ") +
               QString::fromStdString(records::PathText(status.kept_in));
    } else if (!status.keep_failure.empty()) {
        why += QStringLiteral("\nNot kept for the next start: ") +
               QString::fromStdString(status.keep_failure);
    }
    setToolTip(why);
    raise();
    show();
}

}  // namespace kx
