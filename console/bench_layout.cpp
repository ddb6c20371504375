// The bench window's controls and their layout: the scan line and where the
// next scan goes on top, the fixtures' panels in a grid, the model, the
// totals and the configuration notes below.
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "console/bench_window.h"
#include "console/fixture_panel.h"
#include "console/window_texts.h"

namespace kx {
namespace {

void SetPixelFont(QWidget& control, int pixels, bool bold) {
    QFont font = control.font();
    font.setPixelSize(pixels);
    font.setBold(bold);
    control.setFont(font);
}

// Up to four fixtures in one row; more in two.
constexpr int kOneRowMost = 4;

}  // namespace

void TBenchWindow::CreateControls() {
    setObjectName(QStringLiteral("BenchWindow"));
    setWindowTitle(QString::fromUtf8(kFormCaption));
    setWindowIcon(QIcon(QStringLiteral(":/pictures/station_icon.png")));
    QPalette colours = palette();
    colours.setColor(QPalette::Window, kWindowColour);
    setPalette(colours);
    setAutoFillBackground(true);

    Label_NEXT = new QLabel(this);
    Label_NEXT->setObjectName(QStringLiteral("Label_NEXT"));
    SetPixelFont(*Label_NEXT, 32, true);
    Edit_SCAN = new QLineEdit(this);
    Edit_SCAN->setObjectName(QStringLiteral("Edit_SCAN"));
    SetPixelFont(*Edit_SCAN, 24, true);
    Edit_SCAN->setMinimumWidth(320);
    auto* top = new QHBoxLayout();
    top->addWidget(Label_NEXT, 1);
    top->addWidget(Edit_SCAN);

    ComboBox_TYPE = new QComboBox(this);
    ComboBox_TYPE->setObjectName(QStringLiteral("ComboBox_TYPE"));
    ComboBox_TYPE->addItems({QStringLiteral("KX-R818 V2")});
    ComboBox_TYPE->setCurrentIndex(0);
    ComboBox_TYPE->setFocusPolicy(Qt::NoFocus);  // the keyboard stays on the scan line
    Label_TOTALS = new QLabel(this);
    Label_TOTALS->setObjectName(QStringLiteral("Label_TOTALS"));
    SetPixelFont(*Label_TOTALS, 24, true);
    Memo_set = new QPlainTextEdit(this);
    Memo_set->setObjectName(QStringLiteral("Memo_set"));
    Memo_set->setReadOnly(true);
    Memo_set->setUndoRedoEnabled(false);
    Memo_set->setFocusPolicy(Qt::NoFocus);
    Memo_set->setFixedHeight(90);
    auto* bottom = new QHBoxLayout();
    bottom->addWidget(ComboBox_TYPE);
    bottom->addWidget(Label_TOTALS);
    bottom->addWidget(Memo_set, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(CreatePanels(), 1);
    layout->addLayout(bottom);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kRunClockTickMs);
    Timer3 = new QTimer(this);
    Timer3->setObjectName(QStringLiteral("Timer3"));
    Timer3->setSingleShot(true);
    Timer3->setInterval(kSnDebounceMs);
}

QGridLayout* TBenchWindow::CreatePanels() {
    auto* grid = new QGridLayout();
    const int count = FixtureCount();
    const int columns = count <= kOneRowMost ? count : (count + 1) / 2;
    for (int i = 0; i < count; ++i) {
        auto* panel = new TFixturePanel(fixtures_[i], *sessions_[i], this);
        panels_.push_back(panel);
        grid->addWidget(panel, i / columns, i % columns);
    }
    return grid;
}

}  // namespace kx
