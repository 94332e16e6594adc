#include "MorvFormDialogs.h"

#include "MorvShadowDialog.h"
#include "ui_MorvMsgDialog.h"
#include "ui_MorvYesNoDialog.h"

namespace {
const Qt::WindowFlags kFlags = Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
}

MorvShadowDialog *MorvFormDialogs::createYesNoDialog(const QString &question) {
    auto *dialog = new MorvShadowDialog(nullptr);
    Ui::MorvYesNoDialog form;
    form.setupUi(dialog);
    dialog->setWindowFlags(kFlags);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    form.lb_content->setText(question);
    dialog->setWindowTitle(QStringLiteral("提示信息"));
    dialog->setModal(true);
    return dialog;
}

int MorvFormDialogs::runYesNoDialog(const QString &question) {
    MorvShadowDialog *dialog = createYesNoDialog(question);
    dialog->raise();
    return dialog->exec() == QDialog::Accepted ? 1 : 0;
}

MorvShadowDialog *MorvFormDialogs::createMessageDialog(const QString &text, bool modal) {
    auto *dialog = new MorvShadowDialog(nullptr);
    dialog->setWindowFlags(kFlags);
    dialog->setModal(modal);
    Ui::MorvMsgDialog form;
    form.setupUi(dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    form.lb_content->setText(text);
    dialog->setWindowTitle(QStringLiteral("提示信息"));
    return dialog;
}

void MorvFormDialogs::showMessageDialog(const QString &text, bool modal) {
    MorvShadowDialog *dialog = createMessageDialog(text, modal);
    dialog->raise();
    if (modal)
        dialog->exec();
    else
        dialog->show();
}
