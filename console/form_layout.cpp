// The window's controls as its description gives them: name, parent, place,
// size, text, font, colours, initial state, tab order and lists.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "console/Unit1.h"
#include "console/entry_field.h"
#include "console/status_bar.h"
#include "console/window_texts.h"

namespace kx {
namespace {

struct FontChoice {
    const char* face;
    int pixels;
    bool bold;
    bool fixed;
};

// Faces are asked for by name. The Chinese faces of the window are not on a
// Linux machine; WenQuanYi Zen Hei (fonts-wqy-zenhei) stands in for them: its
// mono cut has their half-width Latin letters, so the texts keep the widths
// the window was laid out for. Other faces are left to fontconfig.
void InstallFontSubstitutes() {
    QFont::insertSubstitutions(QStringLiteral("MingLiU"),
                               {QStringLiteral("WenQuanYi Zen Hei Mono")});
    QFont::insertSubstitutions(QStringLiteral("PMingLiU"), {QStringLiteral("WenQuanYi Zen Hei")});
    QFont::insertSubstitutions(QString::fromUtf8("宋体"),
                               {QStringLiteral("WenQuanYi Zen Hei Mono")});
}

QFont MakeFont(const FontChoice& choice) {
    QFont font(QString::fromUtf8(choice.face));
    font.setPixelSize(choice.pixels);
    font.setBold(choice.bold);
    font.setFixedPitch(choice.fixed);
    if (choice.fixed) font.setStyleHint(QFont::TypeWriter);
    return font;
}

constexpr FontChoice kMingLiU16Fixed{"MingLiU", 16, true, true};
constexpr FontChoice kMingLiU24Fixed{"MingLiU", 24, true, true};
constexpr FontChoice kMingLiU16{"MingLiU", 16, true, false};
constexpr FontChoice kPMingLiU16{"PMingLiU", 16, true, false};
constexpr FontChoice kSong16{"宋体", 16, true, false};
constexpr FontChoice kSong16Fixed{"宋体", 16, true, true};
constexpr FontChoice kSong24{"宋体", 24, true, false};
constexpr FontChoice kSong96{"宋体", 96, true, false};
constexpr FontChoice kMsSansSerif16Fixed{"MS Sans Serif", 16, true, true};
constexpr FontChoice kMsSansSerif11{"MS Sans Serif", 11, false, false};

// Sets the colour of the text a control draws; an invalid colour keeps the
// platform's window-text colour.
void SetTextColour(QWidget& control, const QColor& colour) {
    if (!colour.isValid()) return;
    QPalette palette = control.palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    palette.setColor(QPalette::ButtonText, colour);
    control.setPalette(palette);
}

void SetBackground(QWidget& control, const QColor& colour) {
    QPalette palette = control.palette();
    palette.setColor(QPalette::Window, colour);
    control.setPalette(palette);
    control.setAutoFillBackground(true);
}

template <typename Control>
Control* Place(Control* control, const char* name, QRect geometry, const FontChoice* font,
               const QColor& text_colour = QColor()) {
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(geometry);
    if (font != nullptr) control->setFont(MakeFont(*font));
    SetTextColour(*control, text_colour);
    return control;
}

QGroupBox* NewGroupBox(QWidget* parent, const char* name, const char* title, QRect geometry,
                       const FontChoice& font, const QColor& text_colour, bool own_colour) {
    auto* box =
        Place(new QGroupBox(QString::fromUtf8(title), parent), name, geometry, &font, text_colour);
    if (own_colour) SetBackground(*box, kWindowColour);
    return box;
}

QLabel* NewLabel(QWidget* parent, const char* name, const char* text, QRect geometry,
                 const FontChoice& font) {
    auto* label =
        Place(new QLabel(QString::fromUtf8(text), parent), name, geometry, &font, kTextBlack);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QLabel* NewPicture(QWidget* parent, const char* name, QRect geometry, const char* resource) {
    auto* picture = Place(new QLabel(parent), name, geometry, nullptr);
    picture->setPixmap(QPixmap(QString::fromLatin1(resource)));
    // Drawn at its own size from the top-left corner, clipped to the area.
    picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    picture->setScaledContents(false);
    return picture;
}

QComboBox* NewDropDownList(QWidget* parent, const char* name, QRect geometry,
                           const QStringList& items) {
    auto* list = Place(new QComboBox(parent), name, geometry, nullptr);
    list->setEditable(false);
    list->addItems(items);
    return list;
}

QPlainTextEdit* NewMemo(QWidget* parent, const char* name, QRect geometry, const FontChoice& font,
                        const QColor& text_colour, bool vertical_scroll_bar) {
    auto* memo = Place(new QPlainTextEdit(parent), name, geometry, &font, text_colour);
    memo->setReadOnly(true);
    // Nothing to undo in a read-only memo; a history would keep every text
    // the console log cuts.
    memo->setUndoRedoEnabled(false);
    memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setVerticalScrollBarPolicy(vertical_scroll_bar ? Qt::ScrollBarAlwaysOn
                                                         : Qt::ScrollBarAlwaysOff);
    return memo;
}

const QStringList kBaudRates = {"110",   "300",   "1200",   "2400",   "4800",   "9600",  "19200",
                                "38400", "57600", "115200", "230400", "460800", "921600"};
constexpr int kBaudRateChosen = 9;

}  // namespace

void TForm_zelkor::CreateControls() {
    InstallFontSubstitutes();
    setObjectName(QStringLiteral("Form_zelkor"));
    setWindowTitle(QString::fromUtf8(kFormCaption));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/pictures/station_icon.png")));
    setFont(MakeFont(kMsSansSerif11));
    SetBackground(*this, kWindowColour);
    setFixedSize(940, 687);
    move(453, 179);
    CreateEntryBoxes();
    CreateInformationBoxes();
    CreateTimers();
}

// The three boxes along the top: the port, the unit's identity, the status word.
void TForm_zelkor::CreateEntryBoxes() {
    const QColor platform_text;  // invalid: the platform's window-text colour
    GroupBox1 = NewGroupBox(this, "GroupBox1", "操作区", {0, 0, 265, 129}, kMingLiU16Fixed,
                            kTextBlack, true);
    Label_COM = NewLabel(GroupBox1, "Label_COM", "串 口 :", {24, 18, 73, 25}, kMingLiU16Fixed);
    ComboBox_COM = NewDropDownList(GroupBox1, "ComboBox_COM", {96, 17, 160, 24}, {});
    Label_BIT = NewLabel(GroupBox1, "Label_BIT", "比 特 率:", {18, 51, 95, 25}, kMingLiU16Fixed);
    ComboBox_BIT = NewDropDownList(GroupBox1, "ComboBox_BIT", {96, 48, 160, 24}, kBaudRates);
    ComboBox_BIT->setCurrentIndex(kBaudRateChosen);
    BTN_OPENCOM = Place(new QPushButton(QString::fromUtf8(kOpenPortCaption), GroupBox1),
                        "BTN_OPENCOM", {8, 80, 105, 41}, &kMingLiU16Fixed, kTextBlack);
    ImageOn = NewPicture(GroupBox1, "ImageOn", {126, 89, 32, 32}, ":/pictures/lamp_on.png");
    ImageOff = NewPicture(GroupBox1, "ImageOff", {126, 89, 32, 32}, ":/pictures/lamp_off.png");
    ImageOff->raise();
    Button_reset = Place(new QPushButton(QString::fromUtf8("重置"), GroupBox1), "Button_reset",
                         {176, 80, 80, 41}, &kMingLiU16Fixed, kTextBlack);
    Button_reset->setEnabled(false);

    GroupBox5 = NewGroupBox(this, "GroupBox5", "操作区", {272, 0, 273, 129}, kPMingLiU16,
                            platform_text, false);
    Label1 = NewLabel(GroupBox5, "Label1", "机型：", {8, 18, 65, 25}, kMingLiU24Fixed);
    ComboBox_TYPE = NewDropDownList(GroupBox5, "ComboBox_TYPE", {72, 18, 193, 24}, {"KX-R818 V2"});
    ComboBox_TYPE->setFont(MakeFont(kSong16));
    ComboBox_TYPE->setCurrentIndex(0);
    Label_MAC = NewLabel(GroupBox5, "Label_MAC", "WAN：", {17, 40, 57, 25}, kMingLiU24Fixed);
    Edit_WAN = Place(new TEntryField(GroupBox5), "Edit_WAN", {72, 44, 193, 24}, &kSong16Fixed);
    Edit_WAN->setMaxLength(kWanFullLength);
    Edit_WAN->setEnabled(false);
    Label4 = NewLabel(GroupBox5, "Label4", "SN：", {17, 74, 56, 25}, kMingLiU24Fixed);
    Edit_sn = Place(new TEntryField(GroupBox5), "Edit_sn", {72, 78, 193, 24}, &kSong16Fixed);
    Edit_sn->setMaxLength(kSnMaxLength);

    GroupBox4 = NewGroupBox(this, "GroupBox4", "操作提示区", {552, 0, 382, 129}, kMingLiU16,
                            platform_text, true);
    Label_info = NewLabel(GroupBox4, "Label_info", kWaitingWord, {8, 17, 343, 97}, kSong96);
    Label_info->adjustSize();
}

// The console log, the logo, the settings and error memos, the status bar,
// and the tab order through every box.
void TForm_zelkor::CreateInformationBoxes() {
    const QColor platform_text;  // invalid: the platform's window-text colour
    GroupBox2 = NewGroupBox(this, "GroupBox2", "调试信息", {0, 130, 713, 524}, kMingLiU16Fixed,
                            kTextBlack, true);
    Memo_FEEDBACK = NewMemo(GroupBox2, "Memo_FEEDBACK", {8, 25, 698, 496}, kMsSansSerif16Fixed,
                            platform_text, true);

    Image1 = NewPicture(this, "Image1", {720, 136, 209, 65}, ":/pictures/logo.png");

    GroupBox6 = NewGroupBox(this, "GroupBox6", "配置信息", {719, 200, 213, 217}, kSong16,
                            platform_text, true);
    Memo_set = NewMemo(GroupBox6, "Memo_set", {8, 17, 201, 192}, kSong16, kTextBlack, false);

    GroupBox3 = NewGroupBox(this, "GroupBox3", "错误信息", {720, 424, 214, 230}, kSong16,
                            platform_text, true);
    Memo_ERROR = NewMemo(GroupBox3, "Memo_ERROR", {8, 17, 201, 200}, kSong16, kTextRed, false);

    StatusBar1 =
        Place(new TStatusBar(this), "StatusBar1", {0, 656, 940, 31}, &kSong24, kTextPurple);
    StatusBar1->AddPanel(170, QStringLiteral("time:0:00:00"));
    StatusBar1->AddPanel(120, QStringLiteral("pass: 0"));
    StatusBar1->AddPanel(120, QStringLiteral("fail: 0"));
    StatusBar1->AddPanel(500, QString::fromUtf8(kMakerNotice));

    // Tab order: the group boxes in their order (GroupBox1, 2, 3, 4, 5, 6),
    // and inside each its own order.
    QWidget* const chain[] = {BTN_OPENCOM, ComboBox_COM,  ComboBox_BIT, Button_reset, Memo_FEEDBACK,
                              Memo_ERROR,  ComboBox_TYPE, Edit_WAN,     Edit_sn,      Memo_set};
    for (std::size_t i = 1; i < std::size(chain); ++i) setTabOrder(chain[i - 1], chain[i]);
}

void TForm_zelkor::CreateTimers() {
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kRunClockTickMs);
    Timer3 = new QTimer(this);
    Timer3->setObjectName(QStringLiteral("Timer3"));
    Timer3->setInterval(kSnDebounceMs);
    reply_delay_ = std::make_unique<TReplyDelay>(this, "ReplyDelayTimer",
                                                 [this] { session_.ReplyDelayElapsed(); });
    ReplyDelayTimer = reply_delay_->Timer();
}

}  // namespace kx
