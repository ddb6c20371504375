#include "console/entry_field.h"

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QValidator>

namespace kx {
namespace {

// Turns every lower-case letter into its capital, keeping the length (a letter
// whose capital is more than one character stays as it is). Letters outside
// the basic plane are two UTF-16 units, so the text is walked by code point.
class UpperCaseValidator : public QValidator {
  public:
    using QValidator::QValidator;
    State validate(QString& input, int& /*pos*/) const override {
        for (qsizetype i = 0; i < input.size(); ++i) {
            const bool pair = input.at(i).isHighSurrogate() && i + 1 < input.size() &&
                              input.at(i + 1).isLowSurrogate();
            if (!pair) {
                input[i] = input.at(i).toUpper();
                continue;
            }
            const char32_t upper =
                QChar::toUpper(QChar::surrogateToUcs4(input.at(i), input.at(i + 1)));
            if (QChar::requiresSurrogates(upper)) {
                input[i] = QChar(QChar::highSurrogate(upper));
                input[i + 1] = QChar(QChar::lowSurrogate(upper));
            }
            ++i;
        }
        return Acceptable;
    }
};

}  // namespace

TEntryField::TEntryField(QWidget* parent) : QLineEdit(parent) {
    setValidator(new UpperCaseValidator(this));
}

QChar TEntryField::TypedCharacter(const QKeyEvent& event) {
    const int key = event.key();
    if (key == Qt::Key_Backspace) return QChar(8);
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return QChar(13);
    if (key == Qt::Key_Escape) return QChar(27);
    const bool control = (event.modifiers() & Qt::ControlModifier) != 0;
    if (control && key >= Qt::Key_A && key <= Qt::Key_Z) return QChar(key - Qt::Key_A + 1);
    // Other keys that Qt reports with a control character type nothing: Delete
    // (and keypad Delete) come with U+007F, yet they edit, as arrows do.
    const QString text = event.text();
    if (text.isEmpty() || text.front().category() == QChar::Other_Control) return QChar(0);
    return text.front();
}

void TEntryField::keyPressEvent(QKeyEvent* event) {
    const QChar typed = TypedCharacter(*event);
    if (typed.isNull() || !OnKeyPress) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    QChar key = typed;
    OnKeyPress(this, key);
    if (key == typed) {
        QLineEdit::keyPressEvent(event);
    } else {
        // Dropped, or replaced by another character.
        if (!key.isNull()) insert(QString(key));
        event->accept();
    }
}

void TEntryField::inputMethodEvent(QInputMethodEvent* event) {
    if (!OnKeyPress || event->commitString().isEmpty()) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    QString kept;
    for (const QChar typed : event->commitString()) {
        QChar key = typed;
        OnKeyPress(this, key);
        if (!key.isNull()) kept += key;
    }
    QInputMethodEvent filtered(event->preeditString(), event->attributes());
    filtered.setCommitString(kept, event->replacementStart(), event->replacementLength());
    QLineEdit::inputMethodEvent(&filtered);
    event->accept();
}

void TEntryField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    const Qt::FocusReason reason = event->reason();
    if (reason != Qt::MouseFocusReason && reason != Qt::PopupFocusReason) selectAll();
}

}  // namespace kx
