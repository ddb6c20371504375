// The unit's identity: the WAN MAC address with its key filter, regrouping
// and completion, the serial number with its debounce and the unit's
// acceptance, and the fields readied for the next unit.
#include "identity_entry.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>

#include "Unit1.h"
#include "entry_field.h"
#include "window_texts.h"

namespace kx {
namespace {

bool WanKeyAllowed(QChar key) {
    const char16_t code = key.unicode();
    return code == 8 || code == 22 || (code >= u'0' && code <= u'9') || code == u':' ||
           (code >= u'A' && code <= u'F') || (code >= u'a' && code <= u'f');
}

}  // namespace

QString GroupInPairs(const QString& bare) {
    QString grouped;
    for (qsizetype i = 0; i < bare.size(); i += 2) {
        if (i > 0) grouped += u':';
        grouped += bare.mid(i, 2);
    }
    return grouped;
}

void TForm_zelkor::ReadyEntryFields() {
    SetControlEnabled(ComboBox_TYPE, true);
    SetControlEnabled(Edit_WAN, true);
    Edit_WAN->setText(QString());
    SetControlEnabled(Edit_sn, true);
    Edit_sn->setText(QString());
    Edit_WAN->setFocus(Qt::OtherFocusReason);
}

void TForm_zelkor::Edit_WANKeyPress(QObject* /*Sender*/, QChar& Key) {
    if (!WanKeyAllowed(Key)) Key = QChar(0);
}

// Setting the text below runs this handler again, nested, before setText
// returns; the nested run sees 17 characters and completes the field.
void TForm_zelkor::Edit_WANChange(QObject* /*Sender*/) {
    if (Edit_WAN->text().size() == kWanFullLength) {
        Memo_ERROR->clear();
        SetControlEnabled(Edit_WAN, false);
        SetControlEnabled(ComboBox_TYPE, false);
        Edit_sn->setFocus(Qt::OtherFocusReason);
        SetStatusWord(QString::fromLatin1(kWaitingWord), kTextBlack);
    }
    const QString text = Edit_WAN->text();
    if (text.size() == kWanBareLength && text.at(2) != u':') Edit_WAN->setText(GroupInPairs(text));
}

void TForm_zelkor::Edit_snChange(QObject* /*Sender*/) {
    Timer3->stop();
    Timer3->setInterval(kSnDebounceMs);
    Timer3->start();
}

void TForm_zelkor::Timer3Timer(QObject* /*Sender*/) {
    Timer3->stop();
    if (Edit_sn->text().size() <= kSnAcceptLength) return;
    if (Edit_WAN->text().isEmpty()) {
        // The memo's line break stands for the CR LF that ends the line.
        Memo_ERROR->setPlainText(Memo_ERROR->toPlainText() +
                                 QString::fromUtf8(kWanNotScanned).remove(u'\r'));
        return;
    }
    if (Memo_ERROR->document()->isEmpty()) {
        SetControlEnabled(Edit_WAN, false);
        SetControlEnabled(Edit_sn, false);
        SetControlEnabled(ComboBox_TYPE, false);
        SetStatusWord(QString::fromLatin1(kWaitingWord), kTextBlack);
        Station.StepIndex = 0;
        Station.StartPending = true;
        Records.Accepted();
    } else {
        SetControlEnabled(ComboBox_TYPE, true);
        SetControlEnabled(Edit_WAN, true);
        SetControlEnabled(Edit_sn, true);
        Edit_WAN->selectAll();
        SetStatusWord(QString::fromLatin1(kErrorWord), kTextRed);
    }
}

}  // namespace kx
