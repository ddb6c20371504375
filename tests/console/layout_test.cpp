// The window as it stands after it has been shown: every control with its
// parent, place, size, text, font, colour and state; the lists; the tab order;
// the status bar's panels and their colours.
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

#include "console/entry_field.h"
#include "console/status_bar.h"
#include "tests/console/console_test_support.h"

namespace kx::test {
namespace {

struct ControlRow {
    const char* name = nullptr;
    const char* parent = nullptr;
    QRect geometry;
    const char* text = nullptr;  // nullptr: not checked
    const char* face = nullptr;
    int pixels = 0;
    bool bold = false;
    bool fixed = false;
    QColor colour;  // invalid: the platform's window-text colour
    bool enabled = true;
};

const QColor kPlatform;
const QColor kBlackText(0, 0, 0);

const ControlRow kControls[] = {
    {"GroupBox1",
     "Form_zelkor",
     {0, 0, 265, 129},
     "操作区",
     "MingLiU",
     16,
     true,
     true,
     kBlackText,
     true},
    {"Label_COM",
     "GroupBox1",
     {24, 18, 73, 25},
     "串 口 :",
     "MingLiU",
     16,
     true,
     true,
     kBlackText,
     true},
    {"ComboBox_COM",
     "GroupBox1",
     {96, 17, 160, 24},
     nullptr,
     "MingLiU",
     16,
     true,
     true,
     kBlackText,
     true},
    {"Label_BIT",
     "GroupBox1",
     {18, 51, 95, 25},
     "比 特 率:",
     "MingLiU",
     16,
     true,
     true,
     kBlackText,
     true},
    {"ComboBox_BIT",
     "GroupBox1",
     {96, 48, 160, 24},
     "115200",
     "MingLiU",
     16,
     true,
     true,
     kBlackText,
     true},
    {"BTN_OPENCOM",
     "GroupBox1",
     {8, 80, 105, 41},
     "打开串口",
     "MingLiU",
     16,
     true,
     true,
     kBlackText,
     true},
    {"Button_reset",
     "GroupBox1",
     {176, 80, 80, 41},
     "重置",
     "MingLiU",
     16,
     true,
     true,
     kBlackText,
     true},
    {"GroupBox5",
     "Form_zelkor",
     {272, 0, 273, 129},
     "操作区",
     "PMingLiU",
     16,
     true,
     false,
     kPlatform,
     true},
    {"Label1", "GroupBox5", {8, 18, 65, 25}, "机型：", "MingLiU", 24, true, true, kBlackText, true},
    {"ComboBox_TYPE",
     "GroupBox5",
     {72, 18, 193, 24},
     "KX-R818 V2",
     "宋体",
     16,
     true,
     false,
     kPlatform,
     true},
    {"Label_MAC",
     "GroupBox5",
     {17, 40, 57, 25},
     "WAN：",
     "MingLiU",
     24,
     true,
     true,
     kBlackText,
     true},
    {"Edit_WAN", "GroupBox5", {72, 44, 193, 24}, "", "宋体", 16, true, true, kPlatform, true},
    {"Label4", "GroupBox5", {17, 74, 56, 25}, "SN：", "MingLiU", 24, true, true, kBlackText, true},
    {"Edit_sn", "GroupBox5", {72, 78, 193, 24}, "", "宋体", 16, true, true, kPlatform, true},
    {"GroupBox4",
     "Form_zelkor",
     {552, 0, 382, 129},
     "操作提示区",
     "MingLiU",
     16,
     true,
     false,
     kPlatform,
     true},
    {"GroupBox2",
     "Form_zelkor",
     {0, 130, 713, 524},
     "调试信息",
     "MingLiU",
     16,
     true,
     true,
     kBlackText,
     true},
    {"Memo_FEEDBACK",
     "GroupBox2",
     {8, 25, 698, 496},
     "",
     "MS Sans Serif",
     16,
     true,
     true,
     kPlatform,
     true},
    {"Image1",
     "Form_zelkor",
     {720, 136, 209, 65},
     nullptr,
     nullptr,
     0,
     false,
     false,
     kPlatform,
     true},
    {"GroupBox6",
     "Form_zelkor",
     {719, 200, 213, 217},
     "配置信息",
     "宋体",
     16,
     true,
     false,
     kPlatform,
     true},
    {"Memo_set", "GroupBox6", {8, 17, 201, 192}, "", "宋体", 16, true, false, kBlackText, true},
    {"GroupBox3",
     "Form_zelkor",
     {720, 424, 214, 230},
     "错误信息",
     "宋体",
     16,
     true,
     false,
     kPlatform,
     true},
    {"Memo_ERROR",
     "GroupBox3",
     {8, 17, 201, 200},
     "",
     "宋体",
     16,
     true,
     false,
     QColor(255, 0, 0),
     true},
    {"StatusBar1",
     "Form_zelkor",
     {0, 656, 940, 31},
     nullptr,
     "宋体",
     24,
     true,
     false,
     QColor(128, 0, 128),
     true},
    {"ImageOn", "GroupBox1", {126, 89, 32, 32}, nullptr, nullptr, 0, false, false, kPlatform, true},
    {"ImageOff",
     "GroupBox1",
     {126, 89, 32, 32},
     nullptr,
     nullptr,
     0,
     false,
     false,
     kPlatform,
     true},
};

QString TextOf(const QWidget& control) {
    if (auto* box = qobject_cast<const QGroupBox*>(&control)) return box->title();
    if (auto* label = qobject_cast<const QLabel*>(&control)) return label->text();
    if (auto* button = qobject_cast<const QPushButton*>(&control)) return button->text();
    if (auto* list = qobject_cast<const QComboBox*>(&control)) return list->currentText();
    if (auto* edit = qobject_cast<const QLineEdit*>(&control)) return edit->text();
    if (auto* memo = qobject_cast<const QPlainTextEdit*>(&control)) return memo->toPlainText();
    return {};
}

QColor TextColourOf(const QWidget& control) {
    const QPalette::ColorRole role =
        qobject_cast<const QLineEdit*>(&control) || qobject_cast<const QPlainTextEdit*>(&control)
            ? QPalette::Text
        : qobject_cast<const QPushButton*>(&control) ? QPalette::ButtonText
                                                     : QPalette::WindowText;
    return control.palette().color(role);
}

using LayoutTest = WindowTest;

TEST_F(LayoutTest, EveryControlHasItsPlaceTextFontAndState) {
    const QColor platformText = QPalette().color(QPalette::WindowText);
    for (const ControlRow& row : kControls) {
        SCOPED_TRACE(row.name);
        auto* control = form->findChild<QWidget*>(QString::fromLatin1(row.name));
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->parentWidget()->objectName(), QString::fromLatin1(row.parent));
        EXPECT_EQ(control->geometry(), row.geometry);
        if (row.text != nullptr) EXPECT_EQ(TextOf(*control), QString::fromUtf8(row.text));
        if (row.face != nullptr) {
            const QFont font = control->font();
            EXPECT_EQ(font.family(), QString::fromUtf8(row.face));
            EXPECT_EQ(font.pixelSize(), row.pixels);
            EXPECT_EQ(font.bold(), row.bold);
            EXPECT_EQ(font.fixedPitch(), row.fixed);
            const QColor expected = row.colour.isValid() ? row.colour : platformText;
            EXPECT_EQ(TextColourOf(*control), expected);
        }
        EXPECT_EQ(control->isEnabled(), row.enabled);
    }
}

TEST_F(LayoutTest, WindowIsFixedAtItsPlaceWithItsCaptionAndColour) {
    EXPECT_EQ(form->objectName(), "Form_zelkor");
    EXPECT_STREQ(form->metaObject()->className(), "kx::TForm_zelkor");
    EXPECT_EQ(form->windowTitle(), "KX-R818 V2 upgrade vorlane v1.0");
    EXPECT_EQ(form->size(), QSize(940, 687));
    EXPECT_EQ(form->minimumSize(), QSize(940, 687));
    EXPECT_EQ(form->maximumSize(), QSize(940, 687));
    EXPECT_EQ(form->pos(), QPoint(453, 179));
    EXPECT_EQ(form->palette().color(QPalette::Window), QColor(173, 167, 254));
    EXPECT_EQ(form->font().family(), "MS Sans Serif");
    EXPECT_EQ(form->font().pixelSize(), 11);
    EXPECT_FALSE(form->font().bold());
    for (const char* name : {"GroupBox1", "GroupBox2", "GroupBox3", "GroupBox4", "GroupBox6"}) {
        auto* box = form->findChild<QGroupBox*>(name);
        EXPECT_TRUE(box->autoFillBackground()) << name;
        EXPECT_EQ(box->palette().color(QPalette::Window), QColor(173, 167, 254)) << name;
    }
}

TEST_F(LayoutTest, ListsHoldTheirEntries) {
    const QStringList rates = {"110",   "300",   "1200",   "2400",   "4800",   "9600",  "19200",
                               "38400", "57600", "115200", "230400", "460800", "921600"};
    ASSERT_EQ(form->ComboBox_BIT->count(), rates.size());
    for (int i = 0; i < rates.size(); ++i) EXPECT_EQ(form->ComboBox_BIT->itemText(i), rates[i]);
    EXPECT_EQ(form->ComboBox_BIT->currentIndex(), 9);
    ASSERT_EQ(form->ComboBox_TYPE->count(), 1);
    EXPECT_EQ(form->ComboBox_TYPE->currentIndex(), 0);
    for (QComboBox* list : {form->ComboBox_COM, form->ComboBox_BIT, form->ComboBox_TYPE}) {
        EXPECT_FALSE(list->isEditable()) << list->objectName().toStdString();
    }
    // The test's runtime directory announces no port, and a test machine has
    // no serial hardware to speak of: whatever is listed, the first is chosen.
    EXPECT_EQ(form->ComboBox_COM->currentIndex(), form->ComboBox_COM->count() > 0 ? 0 : -1);
}

TEST_F(LayoutTest, FieldsLimitTheirLengthAndTheMemosAreReadOnly) {
    EXPECT_EQ(form->Edit_WAN->maxLength(), 17);
    EXPECT_EQ(form->Edit_sn->maxLength(), 21);
    for (QPlainTextEdit* memo : {form->Memo_FEEDBACK, form->Memo_set, form->Memo_ERROR}) {
        EXPECT_TRUE(memo->isReadOnly());
        EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    }
    EXPECT_EQ(form->Memo_FEEDBACK->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(form->Memo_ERROR->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(form->Memo_set->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST_F(LayoutTest, StatusWordShowsWaitingInBlackSizedToTheWord) {
    EXPECT_EQ(form->Label_info->text(), "WAITING");
    EXPECT_EQ(form->Label_info->pos(), QPoint(8, 17));
    EXPECT_EQ(form->Label_info->palette().color(QPalette::WindowText), QColor(0, 0, 0));
    EXPECT_EQ(form->Label_info->font().pixelSize(), 96);
    EXPECT_EQ(form->Label_info->size(), form->Label_info->sizeHint());
    EXPECT_FALSE(form->Label_info->autoFillBackground());
}

TEST_F(LayoutTest, UnlitLampLiesInFrontOfTheLitOne) {
    const QObjectList children = form->GroupBox1->children();
    EXPECT_GT(children.indexOf(form->ImageOff), children.indexOf(form->ImageOn));
    EXPECT_TRUE(form->ImageOff->isVisible());
    EXPECT_EQ(form->ImageOn->pixmap().size(), QSize(32, 32));
    EXPECT_EQ(form->ImageOff->pixmap().size(), QSize(32, 32));
    EXPECT_EQ(form->Image1->pixmap().size(), QSize(250, 250));
    EXPECT_FALSE(form->Image1->hasScaledContents());
}

TEST_F(LayoutTest, TabOrderFollowsTheGroupBoxes) {
    const std::vector<QWidget*> expected = {
        form->BTN_OPENCOM,   form->ComboBox_COM, form->ComboBox_BIT,  form->Button_reset,
        form->Memo_FEEDBACK, form->Memo_ERROR,   form->ComboBox_TYPE, form->Edit_WAN,
        form->Edit_sn,       form->Memo_set};
    // The chain also holds the controls' inner parts and the labels; keep only
    // the named controls, in chain order.
    std::vector<QWidget*> chain;
    QWidget* widget = form->BTN_OPENCOM;
    do {
        if (std::find(expected.begin(), expected.end(), widget) != expected.end()) {
            chain.push_back(widget);
        }
        widget = widget->nextInFocusChain();
    } while (widget != form->BTN_OPENCOM);
    EXPECT_EQ(chain, expected);
}

TEST_F(LayoutTest, TimersStartStopped) {
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_EQ(form->Timer1->interval(), 1000);
    EXPECT_FALSE(form->Timer3->isActive());
    EXPECT_EQ(form->Timer3->interval(), 100);
}

// Counts the pixels of one colour inside a rectangle of an image.
int CountPixels(const QImage& image, const QRect& area, const QColor& colour) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixelColor(x, y) == colour) ++count;
        }
    }
    return count;
}

TEST_F(LayoutTest, StatusPanelsAreDrawnInTheirColoursAndClipped) {
    const std::vector<std::pair<int, QString>> panels = {
        {170, "time:0:00:00"}, {120, "pass: 0"}, {120, "fail: 0"}, {500, {}}};
    ASSERT_EQ(form->StatusBar1->PanelCount(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(form->StatusBar1->Panel(i).Width, panels[i].first);
        if (!panels[i].second.isEmpty())
            EXPECT_EQ(form->StatusBar1->Panel(i).Text, panels[i].second);
    }
    EXPECT_FALSE(form->StatusBar1->Panel(3).Text.isEmpty());

    // A text far wider than its panel is cut at the panel's edge.
    form->StatusBar1->SetPanelText(1, QString(40, u'W'));
    const QImage image = form->StatusBar1->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QColor colours[] = {QColor(0, 0, 255), QColor(0, 128, 0), QColor(255, 0, 0),
                              QColor(128, 0, 128)};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const QRect rect = form->StatusBar1->PanelRect(i);
        EXPECT_GT(CountPixels(image, rect, colours[i]), 20);
    }
    const QRect panel1 = form->StatusBar1->PanelRect(1);
    const QRect beyond(panel1.right() + 1, 0, image.width() - panel1.right() - 1, image.height());
    EXPECT_EQ(CountPixels(image, beyond, QColor(0, 128, 0)), 0);
}

}  // namespace
}  // namespace kx::test
