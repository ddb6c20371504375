#include "console/unwritten_records_prompt.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <chrono>
#include <filesystem>

#include "console/station_window.h"
#include "records/record_files.h"
#include "records/record_writer.h"

namespace kx {
namespace {

using namespace std::chrono_literals;

// Time for the last unit's record to be tried once (a locked file included).
constexpr std::chrono::milliseconds kSettleWait = records::kLockWait + 2s;
constexpr std::chrono::milliseconds kSaveWait = 60s;

enum class Answer { kSaveElsewhere, kKeep, kWait, kClose };

QString Text(const std::filesystem::path& path) {
    return QString::fromStdString(records::PathText(path));
}

bool WaitForWorker(records::RecordWriter& writer, std::chrono::milliseconds limit) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool idle = writer.WaitIdle(limit);
    QApplication::restoreOverrideCursor();
    return idle;
}

QString Describe(const records::RecordWriter& writer, const records::WriterStatus& status,
                 bool idle) {
    QString text = QString::fromUtf8("%1 条记录未写入。\n").arg(status.unwritten) +
                   QStringLiteral("%1 records could not be written to %2:\n%3\n\n")
                       .arg(status.unwritten)
                       .arg(Text(writer.folder()), QString::fromStdString(status.failure));
    if (!idle) text += QStringLiteral("The records folder does not answer.\n");
    if (!status.kept_in.empty()) {
        return text + QStringLiteral(
                          "They are kept in %1 and written first when the station "
                          "starts again. Save them to another folder now?")
                          .arg(Text(status.kept_in));
    }
    return text + QStringLiteral(
                      "They could not be kept for the next start: %1\nSave them to "
                      "another folder, or they are lost.")
                      .arg(QString::fromStdString(status.keep_failure));
}

Answer Ask(TStationWindow& window, const records::RecordWriter& writer,
           const records::WriterStatus& status, bool idle) {
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8("记录未写入 Records not written"),
                    Describe(writer, status, idle), QMessageBox::NoButton, &window.Widget());
    box.setObjectName(QStringLiteral("UnwrittenRecordsQuestion"));
    QPushButton* save =
        box.addButton(QStringLiteral("Save to another folder..."), QMessageBox::AcceptRole);
    save->setObjectName(QStringLiteral("SaveElsewhere"));
    QPushButton* wait = nullptr;
    if (!idle) {
        wait = box.addButton(QStringLiteral("Wait for the folder"), QMessageBox::ActionRole);
        wait->setObjectName(QStringLiteral("WaitForFolder"));
    }
    QPushButton* close = nullptr;
    if (!status.kept_in.empty()) {
        close = box.addButton(QStringLiteral("Keep for the next start"), QMessageBox::RejectRole);
        close->setObjectName(QStringLiteral("KeepForNextStart"));
        box.setDefaultButton(close);
        box.setEscapeButton(close);
    } else {
        close = box.addButton(QStringLiteral("Close and lose them"), QMessageBox::DestructiveRole);
        close->setObjectName(QStringLiteral("CloseAndLose"));
        box.setDefaultButton(save);
    }
    box.exec();
    const QAbstractButton* clicked = box.clickedButton();
    if (clicked == save) return Answer::kSaveElsewhere;
    if (clicked == wait) return Answer::kWait;
    if (clicked == close) return status.kept_in.empty() ? Answer::kClose : Answer::kKeep;
    return Answer::kWait;  // the box closed some other way: ask again
}

std::filesystem::path ChooseFolder(TStationWindow& window) {
    QFileDialog dialog(&window.Widget(), QStringLiteral("Save the unwritten records to"));
    dialog.setObjectName(QStringLiteral("UnwrittenRecordsFolder"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return std::filesystem::path(dialog.selectedFiles().first().toStdU16String());
}

void TellSaved(TStationWindow& window, std::size_t count, const std::filesystem::path& folder) {
    QMessageBox box(QMessageBox::Information, QString::fromUtf8("记录已保存 Records saved"),
                    QStringLiteral("%1 records saved to %2").arg(count).arg(Text(folder)),
                    QMessageBox::Ok, &window.Widget());
    box.setObjectName(QStringLiteral("UnwrittenRecordsSaved"));
    box.exec();
}

}  // namespace

void AskAboutUnwrittenRecords(TStationWindow& window) {
    records::RecordWriter* writer = window.record_writer();
    if (writer == nullptr) return;
    bool idle = WaitForWorker(*writer, kSettleWait);
    for (;;) {
        const records::WriterStatus status = writer->Status();
        if (idle && status.unwritten == 0) return;
        switch (Ask(window, *writer, status, idle)) {
            case Answer::kKeep:
            case Answer::kClose:
                return;
            case Answer::kWait:
                idle = WaitForWorker(*writer, kSettleWait);
                continue;
            case Answer::kSaveElsewhere:
                break;
        }
        const std::filesystem::path folder = ChooseFolder(window);
        if (folder.empty()) continue;
        writer->SaveUnwrittenTo(folder);
        idle = WaitForWorker(*writer, kSaveWait);
        if (idle && writer->Status().unwritten == 0) {
            TellSaved(window, status.unwritten, folder);
            return;
        }
    }
}

}  // namespace kx
