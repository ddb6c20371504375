// TBenchWindow: the station's window for a bench of several fixtures, fed by
// one operator with one scanner.
//
// It owns one unit session and one panel (TFixturePanel) per fixture, laid
// out in a grid (up to four in one row, more in two rows), and the bench's
// one scan line Edit_SCAN, which keeps the keyboard focus. A scan ends at
// Enter or after kSnDebounceMs of quiet; the line is then emptied and the
// scan handed to BenchScan, which sends it to the fixture whose label was
// scanned last. Label_NEXT says where the next scan goes, or why the last
// one was refused. The model list is told to every session; the bench's
// totals sum the panels' counters; Memo_set holds the configuration notes as
// in the one-unit window. Timer1 ticks the run clock of every running unit.
//
// Shown the first time, it readies every session (the companion's restart
// runs once, after the first script is built) and opens every fixture's
// port; a port that cannot be opened says why in its panel. Closing the
// window asks as the one-unit window does, ends every session and asks
// about unwritten records.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "common/fixtures.h"
#include "console/configuration_memo.h"
#include "console/station_window.h"
#include "station/bench_scan.h"
#include "station/unit_session.h"

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTimer;

namespace kx {

class TFixturePanel;

class TBenchWindow : public QWidget, public TStationWindow {
    Q_OBJECT
  public:
    // restart_tftp_server runs once, when the window is first shown.
    TBenchWindow(std::vector<Fixture> fixtures, std::function<void()> restart_tftp_server,
                 int reply_delay_ms = kReplyDelayMs, QWidget* parent = nullptr);
    ~TBenchWindow() override;
    TBenchWindow(const TBenchWindow&) = delete;
    TBenchWindow& operator=(const TBenchWindow&) = delete;

    int FixtureCount() const { return static_cast<int>(fixtures_.size()); }
    const Fixture& FixtureAt(int fixture) const { return fixtures_.at(fixture); }
    UnitSession& Session(int fixture) const { return *sessions_.at(fixture); }
    TFixturePanel& Panel(int fixture) const { return *panels_.at(fixture); }
    BenchScan& Scan() const { return *scan_; }
    // Bench totals over every panel.
    int TotalPasses() const;
    int TotalFails() const;

    QWidget& Widget() override { return *this; }
    void NoteConfiguration(const QString& line) override;
    void ShowImageLines(const QStringList& lines) override;
    void RestoreAndRaise() override;
    void ShowRecordsOf(records::RecordWriter* writer) override { record_writer_ = writer; }
    records::RecordWriter* record_writer() const override { return record_writer_; }

    QLabel* Label_NEXT = nullptr;
    QLineEdit* Edit_SCAN = nullptr;
    QComboBox* ComboBox_TYPE = nullptr;
    QLabel* Label_TOTALS = nullptr;
    QPlainTextEdit* Memo_set = nullptr;
    QTimer* Timer1 = nullptr;
    // The scan's end after kSnDebounceMs of quiet.
    QTimer* Timer3 = nullptr;

    // Handlers.
    void FormShow(QObject* Sender);
    void FormClose(QObject* Sender);
    void Edit_SCANChange(QObject* Sender);
    void ScanEnded();
    void ComboBox_TYPEChange(QObject* Sender);
    void Timer1Timer(QObject* Sender);

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void CreateControls();
    QGridLayout* CreatePanels();
    void BindEvents();
    // Shows where the next scan goes, in the operator's language.
    void ShowNextScan(const NextScan& next);
    QString NextScanText(const NextScan& next) const;
    // After any panel changed: the selection, the model list, the totals.
    void Refresh();

    std::vector<Fixture> fixtures_;
    std::vector<std::unique_ptr<UnitSession>> sessions_;
    std::vector<TFixturePanel*> panels_;
    std::unique_ptr<BenchScan> scan_;
    std::function<void()> restart_tftp_server_;
    records::RecordWriter* record_writer_ = nullptr;
    ImageLinesPlace image_lines_;
    bool shown_ = false;
    bool closed_ = false;
    // A scan is being handed on: BenchScan itself ends the selection.
    bool scanning_ = false;
};

}  // namespace kx
