// A fixture's panel: its controls and their layout, its serial link, and
// opening and closing its port. What the session decides is shown in
// fixture_panel_view.cpp.
#include "console/fixture_panel.h"

#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

#include "console/comm_settings.h"
#include "console/error_box.h"
#include "console/window_texts.h"

namespace kx {
namespace {

QLabel* NewLabel(QWidget* parent, const char* name, int pixels, bool bold = true) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    QFont font = label->font();
    font.setPixelSize(pixels);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

QPlainTextEdit* NewMemo(QWidget* parent, const char* name, int lines, const QColor& colour) {
    auto* memo = new QPlainTextEdit(parent);
    memo->setObjectName(QString::fromLatin1(name));
    memo->setReadOnly(true);
    memo->setUndoRedoEnabled(false);
    // The keyboard stays on the scan line.
    memo->setFocusPolicy(Qt::NoFocus);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont font = memo->font();
    font.setPixelSize(12);
    memo->setFont(font);
    QPalette palette = memo->palette();
    palette.setColor(QPalette::Text, colour);
    memo->setPalette(palette);
    memo->setFixedHeight(memo->fontMetrics().lineSpacing() * lines + 10);
    return memo;
}

QPushButton* NewButton(QWidget* parent, const char* name, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    // Pressed with the mouse only: a scanner's Enter never presses it.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

}  // namespace

TFixturePanel::TFixturePanel(Fixture fixture, UnitSession& session, QWidget* parent)
    : QFrame(parent), Comm1(NoticeTarget), fixture_(std::move(fixture)), session_(session) {
    CreateControls();
    reply_delay_ = std::make_unique<TReplyDelay>(this, "ReplyDelayTimer", [this] {
        session_.ReplyDelayElapsed();
        ShowStep();
    });
    ReplyDelayTimer = reply_delay_->Timer();
    Comm1.SetCommName(fixture_.port);
    Comm1.SetBaudRate(kBaudRate);
    SetConsoleLinkProperties(Comm1);
    session_.PortNamed(Comm1.CommName());
    session_.AddListener(*this);
    session_.SetDriver(this);
    BindEvents();
    ShowPort();
    ShowCounters();
}

TFixturePanel::~TFixturePanel() {
    Comm1.ClosePort();
    session_.SetDriver(nullptr);
    session_.RemoveListener(*this);
}

void TFixturePanel::CreateControls() {
    setObjectName(QStringLiteral("FixturePanel_") + QString::fromStdString(fixture_.name));
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    SetNextScan(false);
    Label_NAME = NewLabel(this, "Label_NAME", 32);
    Label_NAME->setText(QString::fromStdString(fixture_.name));
    Label_PORT = NewLabel(this, "Label_PORT", 14, false);
    Label_PORT->setWordWrap(true);
    Label_WAN = NewLabel(this, "Label_WAN", 20);
    Label_SN = NewLabel(this, "Label_SN", 20);
    Label_info = NewLabel(this, "Label_info", 64);
    Label_info->setText(QString::fromUtf8(kWaitingWord));
    Label_STEP = NewLabel(this, "Label_STEP", 20);
    Label_TIME = NewLabel(this, "Label_TIME", 20);
    Label_COUNT = NewLabel(this, "Label_COUNT", 20);
    Memo_ERROR = NewMemo(this, "Memo_ERROR", 3, kTextRed);
    Memo_FEEDBACK = NewMemo(this, "Memo_FEEDBACK", kLogLines, kTextBlack);
    BTN_OPENCOM = NewButton(this, "BTN_OPENCOM", QString::fromUtf8(kOpenPortCaption));
    Button_reset = NewButton(this, "Button_reset", QString::fromUtf8("重置"));
    Button_reset->setEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label_NAME);
    layout->addWidget(Label_PORT);
    layout->addWidget(Label_WAN);
    layout->addWidget(Label_SN);
    layout->addWidget(Label_info);
    auto* facts = new QGridLayout();
    facts->addWidget(Label_STEP, 0, 0);
    facts->addWidget(Label_TIME, 0, 1);
    facts->addWidget(Label_COUNT, 1, 0, 1, 2);
    layout->addLayout(facts);
    layout->addWidget(Memo_ERROR);
    layout->addWidget(Memo_FEEDBACK);
    auto* buttons = new QHBoxLayout();
    buttons->addWidget(BTN_OPENCOM);
    buttons->addWidget(Button_reset);
    layout->addLayout(buttons);
    layout->addStretch(1);
}

void TFixturePanel::BindEvents() {
    connect(BTN_OPENCOM, &QPushButton::clicked, this, [this] {
        RunHandler([this] {
            if (PortOpen()) {
                ClosePort();
            } else {
                OpenPort();
            }
        });
    });
    connect(Button_reset, &QPushButton::clicked, this,
            [this] { RunHandler([this] { session_.Reset(); }); });
    NoticeTarget.OnNotice = [this](TNotice& notice) {
        RunHandler([&] { Comm1.HandleNotice(notice); });
    };
    Comm1.OnReceiveData = [this](TObject* /*sender*/, const void* buffer, std::uint16_t length) {
        session_.Received(buffer == nullptr
                              ? std::string_view()
                              : std::string_view(static_cast<const char*>(buffer), length));
        ShowStep();
    };
    // The device went away (an adapter unplugged, a pseudo-terminal closed).
    Comm1.OnRequestHangup = [this](TObject* /*sender*/) {
        if (!PortOpen()) return;
        ClosePort();
        ShowPort(tr("the port went away"));
    };
}

bool TFixturePanel::OpenPort() {
    if (PortOpen()) return true;
    try {
        Comm1.OpenPort();
    } catch (const ECommsError& error) {
        ShowPort(QString::fromUtf8(error.what()));
        Changed();
        return false;
    }
    BTN_OPENCOM->setText(QString::fromUtf8(kClosePortCaption));
    session_.PortOpened(Comm1.CommName());
    Button_reset->setEnabled(true);
    ShowPort();
    Changed();
    return true;
}

void TFixturePanel::ClosePort() {
    session_.PortClosed();
    Comm1.ClosePort();
    BTN_OPENCOM->setText(QString::fromUtf8(kOpenPortCaption));
    Button_reset->setEnabled(false);
    ShowPort();
    ShowStep();
    Changed();
}

void TFixturePanel::SetNextScan(bool next) {
    next_scan_ = next;
    setLineWidth(next ? 6 : 1);
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, next ? kTextBlue : kTextBlack);
    colours.setColor(QPalette::Window, next ? QColor(255, 255, 200) : kWindowColour);
    setPalette(colours);
}

void TFixturePanel::Changed() {
    if (OnChanged) OnChanged();
}

}  // namespace kx
