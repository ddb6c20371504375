#include "console/close_question.h"

#include <QMessageBox>

#include "console/window_texts.h"

namespace kx {

bool ConfirmClose(QWidget& parent) {
    QMessageBox question(QMessageBox::Question, QString::fromUtf8(kCloseQuestionCaption),
                         QString::fromUtf8(kCloseQuestion), QMessageBox::Yes | QMessageBox::No,
                         &parent);
    question.setObjectName(QStringLiteral("CloseQuestion"));
    question.setDefaultButton(QMessageBox::Yes);
    question.setEscapeButton(QMessageBox::No);
    return question.exec() == QMessageBox::Yes;
}

}  // namespace kx
