#include "console/bench_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QTimer>
#include <utility>

#include "console/close_question.h"
#include "console/error_box.h"
#include "console/fixture_panel.h"
#include "console/unwritten_records_prompt.h"
#include "console/window_texts.h"

namespace kx {

TBenchWindow::TBenchWindow(std::vector<Fixture> fixtures, std::function<void()> restart_tftp_server,
                           int reply_delay_ms, QWidget* parent)
    : QWidget(parent),
      fixtures_(std::move(fixtures)),
      restart_tftp_server_(std::move(restart_tftp_server)) {
    std::vector<BenchScan::Member> members;
    for (const Fixture& fixture : fixtures_) {
        sessions_.push_back(std::make_unique<UnitSession>(reply_delay_ms));
        members.push_back({fixture.name, sessions_.back().get()});
    }
    CreateControls();
    scan_ = std::make_unique<BenchScan>(std::move(members),
                                        [this](const NextScan& next) { ShowNextScan(next); });
    for (const std::unique_ptr<UnitSession>& session : sessions_) {
        session->ModelChosen(ComboBox_TYPE->currentText().toStdString());
    }
    BindEvents();
    ShowNextScan(scan_->Next());
    Refresh();
}

TBenchWindow::~TBenchWindow() {
    // The panels close their ports and leave their sessions before the
    // sessions go.
    for (TFixturePanel* panel : panels_) delete panel;
    panels_.clear();
}

void TBenchWindow::BindEvents() {
    connect(Edit_SCAN, &QLineEdit::textChanged, this,
            [this] { RunHandler([this] { Edit_SCANChange(Edit_SCAN); }); });
    connect(Edit_SCAN, &QLineEdit::returnPressed, this,
            [this] { RunHandler([this] { ScanEnded(); }); });
    connect(Timer3, &QTimer::timeout, this, [this] { RunHandler([this] { ScanEnded(); }); });
    connect(ComboBox_TYPE, &QComboBox::currentTextChanged, this,
            [this] { RunHandler([this] { ComboBox_TYPEChange(ComboBox_TYPE); }); });
    connect(Timer1, &QTimer::timeout, this,
            [this] { RunHandler([this] { Timer1Timer(Timer1); }); });
    for (TFixturePanel* panel : panels_) panel->OnChanged = [this] { Refresh(); };
}

void TBenchWindow::FormShow(QObject* /*Sender*/) {
    for (std::size_t i = 0; i < sessions_.size(); ++i) {
        // The companion serves the whole bench: restarted once.
        sessions_[i]->Shown(i == 0 ? restart_tftp_server_ : std::function<void()>());
    }
    for (TFixturePanel* panel : panels_) panel->OpenPort();
    Timer1->start();
    Edit_SCAN->setFocus(Qt::OtherFocusReason);
    Refresh();
}

void TBenchWindow::FormClose(QObject* /*Sender*/) {
    closed_ = true;
    Timer1->stop();
    Timer3->stop();
    for (const std::unique_ptr<UnitSession>& session : sessions_) session->WindowClosing();
    for (TFixturePanel* panel : panels_) panel->Comm1.ClosePort();
    AskAboutUnwrittenRecords(*this);
}

void TBenchWindow::Edit_SCANChange(QObject* /*Sender*/) {
    if (Edit_SCAN->text().isEmpty()) return;
    Timer3->start();  // restarted by every keystroke
}

void TBenchWindow::ScanEnded() {
    Timer3->stop();
    const QString text = Edit_SCAN->text();
    if (text.isEmpty()) return;
    // setText drops the line's undo history; clear() would keep every typed
    // character and every clearing, a few kilobytes more with every unit.
    Edit_SCAN->setText(QString());
    scanning_ = true;
    scan_->Scanned(text.toStdString());
    scanning_ = false;
    for (TFixturePanel* panel : panels_) panel->ShowEntry();
    Refresh();
}

void TBenchWindow::ComboBox_TYPEChange(QObject* /*Sender*/) {
    const std::string model = ComboBox_TYPE->currentText().toStdString();
    for (const std::unique_ptr<UnitSession>& session : sessions_) session->ModelChosen(model);
}

void TBenchWindow::Timer1Timer(QObject* /*Sender*/) {
    for (const std::unique_ptr<UnitSession>& session : sessions_) {
        if (session->RunClockRunning()) session->ClockTick();
    }
}

QString TBenchWindow::NextScanText(const NextScan& next) const {
    const auto name = [this](int fixture) {
        return fixture >= 0 ? QString::fromStdString(FixtureAt(fixture).name) : QString();
    };
    switch (next.kind) {
        case ScanNote::kLabel:
            return tr("Scan a fixture's label");
        case ScanNote::kWan:
            return tr("Next scan → fixture %1: WAN MAC").arg(name(next.fixture));
        case ScanNote::kSn:
            return tr("Next scan → fixture %1: serial number").arg(name(next.fixture));
        case ScanNote::kLabelFirst:
            return tr("Refused: scan the fixture's label first");
        case ScanNote::kPortClosed:
            return tr("Refused: fixture %1's port is closed").arg(name(next.named));
        case ScanNote::kUnitRunning:
            return tr("Refused: a unit is running at fixture %1").arg(name(next.named));
        case ScanNote::kNoEntry:
            return tr("Refused: fixture %1 takes no scan now").arg(name(next.named));
        case ScanNote::kWanIncomplete:
            return tr("Refused: not a whole WAN MAC; scan the WAN MAC of fixture %1 again")
                .arg(name(next.fixture));
        case ScanNote::kSnTooShort:
            return tr("Refused: serial number too short; scan the serial number of fixture %1 "
                      "again")
                .arg(name(next.fixture));
        case ScanNote::kSnRefused:
            return tr("Refused: serial number not accepted (see fixture %1's errors); scan it "
                      "again")
                .arg(name(next.fixture));
    }
    return QString::fromStdString(next.note);
}

void TBenchWindow::ShowNextScan(const NextScan& next) {
    const QString text = NextScanText(next);
    Label_NEXT->setText(text);
    QPalette colours = Label_NEXT->palette();
    colours.setColor(QPalette::WindowText, next.refused ? kTextRed : kTextBlue);
    Label_NEXT->setPalette(colours);
    for (std::size_t i = 0; i < panels_.size(); ++i) {
        panels_[i]->SetNextScan(static_cast<int>(i) == next.fixture);
    }
}

void TBenchWindow::Refresh() {
    if (panels_.size() != sessions_.size() || !scan_) return;  // still being built
    if (!closed_ && !scanning_) scan_->DropIfBusy();
    bool models = true;
    for (const std::unique_ptr<UnitSession>& session : sessions_) {
        models = models && session->EntryEnabled(EntryControl::kModel);
    }
    ComboBox_TYPE->setEnabled(models);
    const int passes = TotalPasses();
    const int fails = TotalFails();
    Label_TOTALS->setText(
        tr("units: %1   PASS: %2   FAIL: %3").arg(passes + fails).arg(passes).arg(fails));
}

int TBenchWindow::TotalPasses() const {
    int passes = 0;
    for (const std::unique_ptr<UnitSession>& session : sessions_) {
        passes += session->state().PassCount;
    }
    return passes;
}

int TBenchWindow::TotalFails() const {
    int fails = 0;
    for (const std::unique_ptr<UnitSession>& session : sessions_) {
        fails += session->state().FailCount;
    }
    return fails;
}

void TBenchWindow::NoteConfiguration(const QString& line) {
    Memo_set->appendPlainText(line);
}

void TBenchWindow::ShowImageLines(const QStringList& lines) {
    ShowImageLinesIn(*Memo_set, lines, image_lines_);
}

void TBenchWindow::RestoreAndRaise() {
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
}

void TBenchWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous() && !shown_) {
        shown_ = true;
        RunHandler([this] { FormShow(this); });
    }
}

void TBenchWindow::closeEvent(QCloseEvent* event) {
    bool can_close = false;
    if (!RunHandler([&] { can_close = ConfirmClose(*this); }) || !can_close) {
        event->ignore();
        return;
    }
    RunHandler([this] { FormClose(this); });
    event->accept();
}

}  // namespace kx
