// The unit's identity as the operator enters it: the WAN field's key filter,
// each change of the WAN and serial-number fields and of the model, and the
// serial number's debounce. The rules (completion, regrouping, acceptance)
// are the session's; these handlers tell it what the controls now hold.
#include <QComboBox>
#include <QTimer>

#include "console/Unit1.h"
#include "console/entry_field.h"
#include "console/window_texts.h"
#include "station/identity_rules.h"

namespace kx {

void TForm_zelkor::Edit_WANKeyPress(QObject* /*Sender*/, QChar& Key) {
    if (!WanKeyAllowed(Key.unicode())) Key = QChar(0);
}

// A regrouping by the session sets the field's text, which runs this again,
// nested: the session takes the echo of its own text as nothing new.
void TForm_zelkor::Edit_WANChange(QObject* /*Sender*/) {
    session_.WanTextChanged(Edit_WAN->text().toStdString());
}

void TForm_zelkor::Edit_snChange(QObject* /*Sender*/) {
    session_.SnTextChanged(Edit_sn->text().toStdString());
    Timer3->stop();
    Timer3->setInterval(kSnDebounceMs);
    Timer3->start();
}

void TForm_zelkor::ComboBox_TYPEChange(QObject* /*Sender*/) {
    session_.ModelChosen(ComboBox_TYPE->currentText().toStdString());
}

void TForm_zelkor::Timer3Timer(QObject* /*Sender*/) {
    Timer3->stop();
    session_.SnSettled();
}

}  // namespace kx
