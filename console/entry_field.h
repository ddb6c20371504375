// TEntryField: the single-line text field of the entry area (Edit_WAN,
// Edit_sn). On top of QLineEdit it
//   - stores letters as capitals, whether typed, pasted or set by a handler;
//   - selects its whole text when it gets the focus by any way but a mouse
//     click (keyboard, handler), so that the next scan replaces the old text;
//   - offers each typed character to OnKeyPress before the field takes it;
//     setting the character to zero drops it. Keys that type no character
//     (arrows, Delete, Shift+Insert...) are not offered and work as usual.
//     Text committed by an input method is typing too: each of its
//     characters is offered the same way.
#pragma once

#include <QChar>
#include <QLineEdit>
#include <functional>

namespace kx {

class TEntryField : public QLineEdit {
    Q_OBJECT
  public:
    using TKeyPressEvent = std::function<void(QObject* Sender, QChar& Key)>;

    explicit TEntryField(QWidget* parent = nullptr);

    TKeyPressEvent OnKeyPress;

    // The character a key event types, as the keyboard produces it: control
    // keys give their control code (Ctrl+V 22, Backspace 8, Enter 13, Escape
    // 27); a key that types nothing gives the zero character, also when Qt
    // reports a control character for it (Delete comes with U+007F).
    static QChar TypedCharacter(const QKeyEvent& event);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
};

}  // namespace kx
