// libFuzzer harness of the unit's identity entry in the real window: a fresh
// TForm_zelkor per input, shown on the offscreen platform, driven by the
// operator's actions as Qt delivers them: typed characters (Latin-1 or any
// UTF-16 unit) and control keys (backspace, paste, copy, cut, undo, select
// all, Enter, Tab, arrows...) sent to whichever control has the keyboard, pastes of arbitrary text
// (UTF-8, Latin-1 or raw UTF-16 with lone surrogates), input-method commits, mouse clicks on the
// two fields, the reset button and the open and close button (on a pseudo-terminal), and the tick
// of Timer3 when it is running. The real tick never comes: the harness runs no event loop while a
// window lives.
//
// Aborts when an invariant breaks:
//   Edit_WAN holds at most 17 characters and Edit_sn at most 21; neither
//   holds a lower-case letter that has a capital; StepIndex stays in -1..14
//   and StartPending implies StepIndex 0; a unit is accepted only by a tick of
//   Timer3 that finds more than 18 characters in Edit_sn, a WAN text and an
//   empty error list, and then Edit_WAN, Edit_sn and ComboBox_TYPE are
//   disabled, the status word reads WAITING and StepIndex is 0; such a tick
//   always accepts; a tick with an empty WAN field adds one error line.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Unit1.h"
#include "entry_field.h"
#include "error_box.h"
#include "pty_pair.h"
#include "window_texts.h"

namespace {

// The input, read front to back one byte at a time, so that seeds are easy to
// write (make_seeds.py) and a mutation changes one action.
class Input {
  public:
    Input(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    std::uint8_t Next() { return at_ < size_ ? bytes_[at_++] : 0; }

  private:
    const std::uint8_t* bytes_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Names the broken invariant by its line before aborting.
void Check(bool condition, int line = __builtin_LINE()) {
    if (condition) return;
    std::fprintf(stderr, "invariant broken at %s:%d\n", __FILE__, line);
    std::abort();
}

QApplication* application = nullptr;
int ptyMaster = -1;
QString ptySlave;

// Control keys the operator can press, with their modifiers.
struct ControlKey {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};
constexpr std::array<ControlKey, 24> kControlKeys{{
    {Qt::Key_Backspace, Qt::NoModifier},      {Qt::Key_Delete, Qt::NoModifier},
    {Qt::Key_Left, Qt::NoModifier},           {Qt::Key_Right, Qt::NoModifier},
    {Qt::Key_Home, Qt::NoModifier},           {Qt::Key_End, Qt::NoModifier},
    {Qt::Key_Left, Qt::ShiftModifier},        {Qt::Key_Right, Qt::ShiftModifier},
    {Qt::Key_Return, Qt::NoModifier},         {Qt::Key_Enter, Qt::KeypadModifier},
    {Qt::Key_Escape, Qt::NoModifier},         {Qt::Key_Tab, Qt::NoModifier},
    {Qt::Key_Backtab, Qt::ShiftModifier},     {Qt::Key_V, Qt::ControlModifier},
    {Qt::Key_Insert, Qt::ShiftModifier},      {Qt::Key_X, Qt::ControlModifier},
    {Qt::Key_C, Qt::ControlModifier},         {Qt::Key_Z, Qt::ControlModifier},
    {Qt::Key_Y, Qt::ControlModifier},         {Qt::Key_A, Qt::ControlModifier},
    {Qt::Key_K, Qt::ControlModifier},         {Qt::Key_U, Qt::ControlModifier},
    {Qt::Key_Backspace, Qt::ControlModifier}, {Qt::Key_Delete, Qt::ShiftModifier},
}};

// Where the keyboard goes: an open popup, else the focused control, else the
// window itself.
QWidget* KeyboardTarget(kx::TForm_zelkor& form) {
    if (QWidget* popup = QApplication::activePopupWidget()) return popup;
    if (QWidget* focus = QApplication::focusWidget()) return focus;
    return &form;
}

// The text the key of a control combination types, as a keyboard gives it.
QString ControlText(const ControlKey& control) {
    if ((control.modifiers & Qt::ControlModifier) != 0 && control.key >= Qt::Key_A &&
        control.key <= Qt::Key_Z) {
        return QString(QChar(control.key - Qt::Key_A + 1));
    }
    switch (control.key) {
        case Qt::Key_Backspace:
            return QStringLiteral("\b");
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return QStringLiteral("\r");
        case Qt::Key_Escape:
            return QString(QChar(27));
        case Qt::Key_Tab:
            return QStringLiteral("\t");
        default:
            return {};
    }
}

// A byte below 0xf0 is that Latin-1 character; 0xf0 and above take the next
// two bytes as any UTF-16 unit, a lone surrogate included.
QChar Character(Input& input) {
    const std::uint8_t first = input.Next();
    if (first < 0xf0) return QChar(first);
    const std::uint8_t high = input.Next();
    return QChar(static_cast<char16_t>(high << 8 | input.Next()));
}

// A length byte (at most 64), then the text: UTF-8 or Latin-1 bytes, or
// characters as above.
QString ArbitraryText(Input& input) {
    const int mode = input.Next() % 3;
    const int length = input.Next() % 65;
    QByteArray bytes;
    QString text;
    for (int i = 0; i < length && !input.Empty(); ++i) {
        if (mode == 2) {
            text += Character(input);
        } else {
            bytes += static_cast<char>(input.Next());
        }
    }
    if (mode == 0) return QString::fromUtf8(bytes);
    if (mode == 1) return QString::fromLatin1(bytes);
    return text;
}

// No character that has a capital of its own, counted by code point so that
// letters outside the basic plane count too.
bool HoldsNoLowerCase(const QString& text) {
    for (const char32_t code : text.toUcs4()) {
        if (QChar::isLower(code) && QChar::toUpper(code) != code) return false;
    }
    return true;
}

struct Snapshot {
    int stepIndex;
    bool startPending;
    qsizetype snLength;
    bool wanEmpty;
    bool errorListEmpty;
    QString errorList;
};

Snapshot Take(const kx::TForm_zelkor& form) {
    return {form.Station.StepIndex,
            form.Station.StartPending,
            form.Edit_sn->text().size(),
            form.Edit_WAN->text().isEmpty(),
            form.Memo_ERROR->document()->isEmpty(),
            form.Memo_ERROR->toPlainText()};
}

void CheckAlways(const kx::TForm_zelkor& form) {
    Check(form.Edit_WAN->text().size() <= kx::kWanFullLength);
    Check(form.Edit_sn->text().size() <= kx::kSnMaxLength);
    Check(HoldsNoLowerCase(form.Edit_WAN->text()));
    Check(HoldsNoLowerCase(form.Edit_sn->text()));
    Check(form.Station.StepIndex >= -1 && form.Station.StepIndex <= 14);
    Check(!form.Station.StartPending || form.Station.StepIndex == 0);
}

// One tick of Timer3, through the window's own binding of its timeout.
void Tick(kx::TForm_zelkor& form) {
    const Snapshot before = Take(form);
    QMetaObject::invokeMethod(form.Timer3, "timeout", Qt::DirectConnection);
    Check(!form.Timer3->isActive());
    const Snapshot after = Take(form);
    if (before.snLength > kx::kSnAcceptLength && !before.wanEmpty && before.errorListEmpty) {
        Check(after.startPending && after.stepIndex == 0);
        Check(!form.Edit_WAN->isEnabled() && !form.Edit_sn->isEnabled());
        Check(!form.ComboBox_TYPE->isEnabled());
        Check(form.Label_info->text() == QLatin1String(kx::kWaitingWord));
        return;
    }
    Check(after.startPending == before.startPending && after.stepIndex == before.stepIndex);
    if (before.snLength > kx::kSnAcceptLength && before.wanEmpty) {
        Check(after.errorList.size() > before.errorList.size());
    } else if (before.snLength > kx::kSnAcceptLength) {
        Check(form.Label_info->text() == QLatin1String(kx::kErrorWord));
    } else {
        Check(after.errorList == before.errorList);
    }
}

// One action: its byte modulo 10 chooses it, the bytes after it say how.
void Step(kx::TForm_zelkor& form, Input& input) {
    switch (input.Next() % 10) {
        case 0:
        case 1: {  // a typed character
            const QChar character = Character(input);
            const char16_t code = character.unicode();
            const auto key = code < 0x80 && QChar(code).isPrint()
                                 ? static_cast<Qt::Key>(QChar(code).toUpper().unicode())
                                 : Qt::Key_unknown;
            QTest::sendKeyEvent(QTest::Click, KeyboardTarget(form), key, QString(character),
                                Qt::NoModifier);
            break;
        }
        case 2: {  // a control key
            const ControlKey control = kControlKeys[input.Next() % kControlKeys.size()];
            QTest::sendKeyEvent(QTest::Click, KeyboardTarget(form), control.key,
                                ControlText(control), control.modifiers);
            break;
        }
        case 3: {  // arbitrary text on the clipboard, pasted with Ctrl+V or Shift+Insert
            const bool ctrlV = input.Next() % 2 == 0;
            QApplication::clipboard()->setText(ArbitraryText(input));
            QTest::sendKeyEvent(QTest::Click, KeyboardTarget(form),
                                ctrlV ? Qt::Key_V : Qt::Key_Insert,
                                ctrlV ? QString(QChar(22)) : QString(),
                                ctrlV ? Qt::ControlModifier : Qt::ShiftModifier);
            break;
        }
        case 4: {  // an input method commits text
            QInputMethodEvent commit;
            commit.setCommitString(ArbitraryText(input));
            QApplication::sendEvent(KeyboardTarget(form), &commit);
            break;
        }
        case 5:  // a click into one of the fields
            QTest::mouseClick(input.Next() % 2 == 0 ? form.Edit_WAN : form.Edit_sn, Qt::LeftButton);
            break;
        case 6:
        case 7:
            if (form.Timer3->isActive()) Tick(form);
            break;
        case 8:
            QTest::mouseClick(form.Button_reset, Qt::LeftButton);
            break;
        default:
            QTest::mouseClick(form.BTN_OPENCOM, Qt::LeftButton);
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // A private runtime directory: the window finds no ports but ours.
    static std::string runtime =
        (std::filesystem::temp_directory_path() / "kx-entry-fuzz-XXXXXX").string();
    if (::mkdtemp(runtime.data()) == nullptr) std::abort();
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime));
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(runtime, ignored);
    });
    application = new QApplication(*argc, *argv);
    // No handler of the entry path may end by an exception.
    kx::SetErrorReporter([](const QString& /*caption*/, const QString& text) {
        std::fprintf(stderr, "error box: %s\n", qPrintable(text));
        std::abort();
    });

    // The port the open button opens. Only the master stays open, so the
    // terminal is closed whole whenever the window closes it.
    auto pair = kx::OpenPtyPair();
    if (!pair) std::abort();
    ptyMaster = pair->master.Release();
    ptySlave = QString::fromStdString(pair->slave_name);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    Input input(bytes, size);
    QApplication::clipboard()->clear();
    {
        auto form = std::make_unique<kx::TForm_zelkor>(nullptr);
        form->ComboBox_COM->clear();
        form->ComboBox_COM->addItem(ptySlave);
        form->show();
        QApplication::setActiveWindow(form.get());
        CheckAlways(*form);
        while (!input.Empty()) {
            Step(*form, input);
            CheckAlways(*form);
        }
    }
    // Whatever the station sent, and the events the window left behind.
    std::array<char, 4096> drain{};
    while (::read(ptyMaster, drain.data(), drain.size()) > 0) {
    }
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
