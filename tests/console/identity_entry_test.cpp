// The unit's identity: the WAN field's key filter, regrouping and completion,
// capitals, the serial number's debounce, the acceptance, the error line and
// the ERROR state, and focus that selects the whole text.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

#include "console/entry_field.h"
#include "tests/console/console_test_support.h"

namespace kx::test {
namespace {

using EntryTest = WindowTest;

struct KeyRow {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    QString text;  // what the key types
    bool passes;
};

TEST_F(EntryTest, WanFieldTakesOnlyHexDigitsColonBackspaceAndPaste) {
    const KeyRow rows[] = {
        {Qt::Key_0, Qt::NoModifier, "0", true},
        {Qt::Key_9, Qt::NoModifier, "9", true},
        {Qt::Key_A, Qt::NoModifier, "a", true},
        {Qt::Key_F, Qt::ShiftModifier, "F", true},
        {Qt::Key_Colon, Qt::ShiftModifier, ":", true},
        {Qt::Key_G, Qt::NoModifier, "g", false},
        {Qt::Key_Z, Qt::ShiftModifier, "Z", false},
        {Qt::Key_Space, Qt::NoModifier, " ", false},
        {Qt::Key_Minus, Qt::NoModifier, "-", false},
        {Qt::Key_Return, Qt::NoModifier, "\r", false},
        {Qt::Key_Period, Qt::NoModifier, ".", false},
    };
    for (const KeyRow& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        form->Edit_WAN->setText("1");
        form->Edit_WAN->end(false);
        QTest::keyClick(form->Edit_WAN, row.key, row.modifiers);
        EXPECT_EQ(form->Edit_WAN->text(), row.passes ? "1" + row.text.toUpper() : "1");
    }
}

TEST_F(EntryTest, ControlKeysOfTheWanField) {
    QApplication::clipboard()->setText("ab");
    form->Edit_WAN->setText("12");
    form->Edit_WAN->end(false);
    QTest::keyClick(form->Edit_WAN, Qt::Key_Backspace);
    EXPECT_EQ(form->Edit_WAN->text(), "1");
    QTest::keyClick(form->Edit_WAN, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(form->Edit_WAN->text(), "1AB");
    // Copy and cut do nothing: their characters are dropped.
    QApplication::clipboard()->setText("kept");
    form->Edit_WAN->selectAll();
    QTest::keyClick(form->Edit_WAN, Qt::Key_X, Qt::ControlModifier);
    QTest::keyClick(form->Edit_WAN, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(form->Edit_WAN->text(), "1AB");
    EXPECT_EQ(QApplication::clipboard()->text(), "kept");
}

// Keys that type no character edit and move as in any line edit. Qt reports
// Delete with the text U+007F; that is not a typed character.
TEST_F(EntryTest, EditingAndNavigationKeysWorkInTheWanField) {
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString text;  // as the platform reports it
        int cursorBefore;
        QString textAfter;
        int cursorAfter;
        QString selected;
    } rows[] = {
        {Qt::Key_Delete, Qt::NoModifier, "\x7f", 0, "BC12", 0, ""},
        {Qt::Key_Delete, Qt::KeypadModifier, "\x7f", 2, "AB12", 2, ""},
        {Qt::Key_Delete, Qt::ControlModifier, "\x7f", 0, "", 0, ""},
        {Qt::Key_Backspace, Qt::NoModifier, "\b", 5, "ABC1", 4, ""},
        {Qt::Key_Backspace, Qt::ControlModifier, "\b", 5, "", 0, ""},
        {Qt::Key_Left, Qt::NoModifier, "", 5, "ABC12", 4, ""},
        {Qt::Key_Right, Qt::NoModifier, "", 0, "ABC12", 1, ""},
        {Qt::Key_Home, Qt::NoModifier, "", 3, "ABC12", 0, ""},
        {Qt::Key_End, Qt::NoModifier, "", 0, "ABC12", 5, ""},
        {Qt::Key_Home, Qt::ShiftModifier, "", 5, "ABC12", 0, "ABC12"},
        {Qt::Key_Left, Qt::ShiftModifier, "", 5, "ABC12", 4, "2"},
        {Qt::Key_Right, Qt::ControlModifier, "", 0, "ABC12", 5, ""},
    };
    for (const auto& row : rows) {
        const std::unique_ptr<char[]> keyName(QTest::toString(row.key));
        SCOPED_TRACE(keyName.get());
        SCOPED_TRACE(static_cast<int>(row.modifiers));
        form->Edit_WAN->setText("abc12");
        form->Edit_WAN->setCursorPosition(row.cursorBefore);
        QTest::sendKeyEvent(QTest::Press, form->Edit_WAN, row.key, row.text, row.modifiers);
        QTest::sendKeyEvent(QTest::Release, form->Edit_WAN, row.key, row.text, row.modifiers);
        EXPECT_EQ(form->Edit_WAN->text(), row.textAfter);
        EXPECT_EQ(form->Edit_WAN->cursorPosition(), row.cursorAfter);
        EXPECT_EQ(form->Edit_WAN->selectedText(), row.selected);
    }
}

TEST_F(EntryTest, TwelveBareCharactersBecomeSixPairsAndComplete) {
    form->session().AppendErrors("old error");
    TypeIntoFocus("00a0c91e6b2f");
    EXPECT_EQ(form->Edit_WAN->text(), "00:A0:C9:1E:6B:2F");
    EXPECT_FALSE(form->Edit_WAN->isEnabled());
    EXPECT_FALSE(form->ComboBox_TYPE->isEnabled());
    EXPECT_TRUE(form->Memo_ERROR->toPlainText().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), form->Edit_sn);
    EXPECT_EQ(form->Label_info->text(), "WAITING");
}

TEST_F(EntryTest, AddressTypedWithColonsCompletesAtItsSeventeenthCharacter) {
    TypeIntoFocus("00:A0:C9:1E");
    EXPECT_EQ(form->Edit_WAN->text(), "00:A0:C9:1E");
    TypeIntoFocus(":6B");  // 14 characters
    EXPECT_TRUE(form->Edit_WAN->isEnabled());
    TypeIntoFocus(":2F");
    EXPECT_EQ(form->Edit_WAN->text(), "00:A0:C9:1E:6B:2F");
    EXPECT_FALSE(form->Edit_WAN->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), form->Edit_sn);
}

TEST_F(EntryTest, TwelveCharactersHoldingColonsElsewhereAreCutAsTheyStand) {
    form->Edit_WAN->setText("0:a1b2c3d4e5");
    EXPECT_EQ(form->Edit_WAN->text(), "0::A1:B2:C3:D4:E5");
    EXPECT_FALSE(form->Edit_WAN->isEnabled());
    // A third character that is a colon leaves twelve characters alone.
    form->Edit_WAN->setEnabled(true);
    form->Edit_WAN->setText("00:11:22:33");
    form->Edit_WAN->setText("00:112233445");
    EXPECT_EQ(form->Edit_WAN->text(), "00:112233445");
    EXPECT_TRUE(form->Edit_WAN->isEnabled());
}

TEST_F(EntryTest, PastingKeepsTheFirstSeventeenCharactersAsCapitals) {
    QApplication::clipboard()->setText("aa:bb:cc:dd:ee:ff:99:88");
    QTest::keyClick(form->Edit_WAN, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(form->Edit_WAN->text(), "AA:BB:CC:DD:EE:FF");
    EXPECT_FALSE(form->Edit_WAN->isEnabled());

    QApplication::clipboard()->setText("sn-lower-case-and-far-too-long");
    form->Edit_sn->setFocus();
    form->Edit_sn->selectAll();
    QTest::keyClick(form->Edit_sn, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(form->Edit_sn->text(), "SN-LOWER-CASE-AND-FAR");
}

// An input method (a Chinese one, say) commits text as typing, so the WAN
// field's filter applies to it as to keys; the serial number is not filtered.
TEST_F(EntryTest, InputMethodTextIsFilteredLikeTypedKeys) {
    QInputMethodEvent wan;
    wan.setCommitString(QString::fromUtf8("12 zz:ab\u5730\r"));
    QApplication::sendEvent(form->Edit_WAN, &wan);
    EXPECT_EQ(form->Edit_WAN->text(), "12:AB");

    form->Edit_sn->setFocus();
    QInputMethodEvent sn;
    sn.setCommitString(QString::fromUtf8("sn-1 x"));
    QApplication::sendEvent(form->Edit_sn, &sn);
    EXPECT_EQ(form->Edit_sn->text(), "SN-1 X");
}

TEST_F(EntryTest, SerialNumberFieldStoresCapitals) {
    form->Edit_sn->setFocus();
    TypeIntoFocus("ab12x");
    EXPECT_EQ(form->Edit_sn->text(), "AB12X");
}

// Found by identity_entry_fuzz: a letter outside the basic plane (two UTF-16
// units) was stored in lower case.
TEST_F(EntryTest, PastedLettersOutsideTheBasicPlaneBecomeCapitals) {
    // Deseret small long i and Adlam small alif, each between ASCII letters;
    // the German sharp s has no one-character capital and stays.
    QApplication::clipboard()->setText(QString::fromUtf8("a\U00010428b\U0001E922\u00df"));
    form->Edit_sn->setFocus();
    QTest::keyClick(form->Edit_sn, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(form->Edit_sn->text(), QString::fromUtf8("A\U00010400B\U0001E900\u00df"));
}

TEST_F(EntryTest, ScannedSerialNumberAfterCompleteAddressAcceptsTheUnitOnce) {
    TypeIntoFocus("00a0c91e6b2f");
    int checks = 0;
    QObject::connect(form->Timer3, &QTimer::timeout, [&checks] { ++checks; });
    // A scanner types about one character every 20 ms.
    TypeIntoFocus("KX818V2SN0000012345", 20);
    EXPECT_TRUE(WaitForEvents([&] { return checks > 0; }));
    QTest::qWait(300);
    EXPECT_EQ(checks, 1);
    EXPECT_FALSE(form->Edit_WAN->isEnabled());
    EXPECT_FALSE(form->Edit_sn->isEnabled());
    EXPECT_FALSE(form->ComboBox_TYPE->isEnabled());
    EXPECT_EQ(form->Label_info->text(), "WAITING");
    EXPECT_EQ(form->session().state().StepIndex, 0);
    EXPECT_TRUE(form->session().state().StartPending);
    // No other control took the keyboard: the rest of a scan goes nowhere.
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
}

TEST_F(EntryTest, SerialNumbersOfNineteenToTwentyOneCharactersAreAccepted) {
    const struct {
        int length;
        bool accepted;
    } rows[] = {{18, false}, {19, true}, {20, true}, {21, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.length);
        form->Button_resetClick(form->Button_reset);
        form->session().state() = StationState{};
        form->Edit_WAN->setText("00:A0:C9:1E:6B:2F");
        form->Edit_sn->setText(QString(row.length, u'7'));
        ASSERT_TRUE(WaitForEvents([&] { return !form->Timer3->isActive(); }));
        EXPECT_EQ(form->session().state().StartPending, row.accepted);
        EXPECT_EQ(form->Edit_sn->isEnabled(), !row.accepted);
    }
}

TEST_F(EntryTest, SerialNumberBeforeAddressAddsOneErrorLinePerScan) {
    form->Edit_sn->setFocus();
    TypeIntoFocus("KX818V2SN0000012345", 20);
    ASSERT_TRUE(WaitForEvents([&] { return !form->Timer3->isActive(); }));
    EXPECT_EQ(form->Memo_ERROR->toPlainText(), "WAN MAC地址未扫描\n");
    form->Edit_sn->selectAll();
    TypeIntoFocus("KX818V2SN0000012346", 20);
    ASSERT_TRUE(WaitForEvents([&] { return !form->Timer3->isActive(); }));
    EXPECT_EQ(form->Memo_ERROR->toPlainText(), "WAN MAC地址未扫描\nWAN MAC地址未扫描\n");
    EXPECT_TRUE(form->Edit_WAN->isEnabled());
    EXPECT_TRUE(form->Edit_sn->isEnabled());
    EXPECT_EQ(form->Label_info->text(), "WAITING");
    EXPECT_FALSE(form->session().state().StartPending);

    // Completing the address empties the list and selects the old number.
    form->Edit_WAN->setFocus();
    TypeIntoFocus("00a0c91e6b2f");
    EXPECT_TRUE(form->Memo_ERROR->toPlainText().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), form->Edit_sn);
    EXPECT_EQ(form->Edit_sn->selectedText(), "KX818V2SN0000012346");
}

TEST_F(EntryTest, PartAddressWithAnErrorStandingShowsError) {
    form->session().AppendErrors("WAN MAC地址未扫描\n");
    TypeIntoFocus("00A0C9");
    form->Edit_sn->setFocus();
    TypeIntoFocus("KX818V2SN0000012345", 20);
    ASSERT_TRUE(WaitForEvents([&] { return !form->Timer3->isActive(); }));
    EXPECT_EQ(form->Label_info->text(), "ERROR");
    EXPECT_EQ(form->Label_info->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_TRUE(form->ComboBox_TYPE->isEnabled());
    EXPECT_TRUE(form->Edit_WAN->isEnabled());
    EXPECT_TRUE(form->Edit_sn->isEnabled());
    EXPECT_EQ(form->Edit_WAN->selectedText(), "00A0C9");
    EXPECT_EQ(QApplication::focusWidget(), form->Edit_sn);
    EXPECT_FALSE(form->session().state().StartPending);
    EXPECT_EQ(form->session().state().StepIndex, -1);
}

TEST_F(EntryTest, PartAddressWithoutErrorIsAcceptedAsItStands) {
    TypeIntoFocus("00A0C9");
    form->Edit_sn->setFocus();
    TypeIntoFocus("KX818V2SN0000012345", 20);
    ASSERT_TRUE(WaitForEvents([&] { return !form->Timer3->isActive(); }));
    EXPECT_TRUE(form->session().state().StartPending);
    EXPECT_EQ(form->Edit_WAN->text(), "00A0C9");
}

TEST_F(EntryTest, FocusFromKeyboardSelectsTheTextAMouseClickDoesNot) {
    form->Edit_sn->setText("SN123");
    form->Edit_WAN->setFocus();
    QTest::keyClick(form->Edit_WAN, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), form->Edit_sn);
    EXPECT_EQ(form->Edit_sn->selectedText(), "SN123");

    form->Edit_WAN->setFocus();
    QTest::mouseClick(form->Edit_sn, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_EQ(QApplication::focusWidget(), form->Edit_sn);
    EXPECT_TRUE(form->Edit_sn->selectedText().isEmpty());
}

TEST_F(EntryTest, EmptyingTheSerialNumberStillRunsTheCheckOnce) {
    form->Edit_sn->setText("1234");
    ASSERT_TRUE(WaitForEvents([&] { return !form->Timer3->isActive(); }));
    form->Edit_sn->setText(QString());
    EXPECT_TRUE(form->Timer3->isActive());
    ASSERT_TRUE(WaitForEvents([&] { return !form->Timer3->isActive(); }));
    EXPECT_TRUE(form->Memo_ERROR->toPlainText().isEmpty());
}

}  // namespace
}  // namespace kx::test
