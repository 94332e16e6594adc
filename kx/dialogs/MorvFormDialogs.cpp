/*
 * Builds the frameless question, message and update dialogs from their forms and shows them. The
 * create functions return a dialog that is not yet shown and has no parent; the run and show
 * functions raise it and start it. Each dialog is set to delete itself on closing, so a caller
 * must not keep the pointer beyond that.
 */
#include "MorvFormDialogs.h"

#include "MorvShadowDialog.h"
#include "ui_MorvMsgDialog.h"
#include "ui_MorvUpdateEmuInfoDialog.h"
#include "ui_MorvYesNoDialog.h"

namespace {
const Qt::WindowFlags kFlags = Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
}

MorvShadowDialog *MorvFormDialogs::createYesNoDialog(const QString &question) {
    auto *dialog = new MorvShadowDialog(nullptr);
    // The form object holds only pointers; the widgets belong to the dialog and outlive this
    // local.
    Ui::MorvYesNoDialog form;
    form.setupUi(dialog);
    dialog->setWindowFlags(kFlags);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Questions and messages may carry game names and service texts: text, never markup.
    form.lb_content->setTextFormat(Qt::PlainText);
    form.lb_content->setText(question);
    dialog->setWindowTitle(QStringLiteral("提示信息"));
    dialog->setModal(true);
    return dialog;
}

int MorvFormDialogs::runYesNoDialog(const QString &question) {
    MorvShadowDialog *dialog = createYesNoDialog(question);
    dialog->raise();
    // The dialog is already deleted when exec() returns, so only the result may be used. Closing
    // it without accepting gives 0.
    return dialog->exec() == QDialog::Accepted ? 1 : 0;
}

MorvShadowDialog *MorvFormDialogs::createMessageDialog(const QString &text, bool modal) {
    auto *dialog = new MorvShadowDialog(nullptr);
    dialog->setWindowFlags(kFlags);
    dialog->setModal(modal);
    Ui::MorvMsgDialog form;
    form.setupUi(dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    form.lb_content->setTextFormat(Qt::PlainText);
    form.lb_content->setText(text);
    dialog->setWindowTitle(QStringLiteral("提示信息"));
    return dialog;
}

void MorvFormDialogs::showMessageDialog(const QString &text, bool modal) {
    MorvShadowDialog *dialog = createMessageDialog(text, modal);
    dialog->raise();
    // A modal message returns here after the user closes it; otherwise show() returns at once and
    // the event loop keeps the dialog going.
    if (modal)
        dialog->exec();
    else
        dialog->show();
}

MorvShadowDialog *MorvFormDialogs::createEmuUpdateInfoDialog(const QString &version, const QString &restore,
                                                             const QString &added) {
    auto *dialog = new MorvShadowDialog(nullptr);
    // Without the stay-on-top hint of the other dialogs, so other windows may cover this one.
    dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    Ui::MorvUpdateEmuInfoDialog form;
    form.setupUi(dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The version and both lists come from the upgrade service: text, never markup.
    for (QLabel *label : {form.lb_title, form.lb_added, form.lb_restore})
        label->setTextFormat(Qt::PlainText);
    form.lb_title->setText(QStringLiteral("新版本:") + version);
    // Each comma starts a new line: "a,b,c" becomes three lines, and a comma inside an entry
    // splits it as well.
    const auto lines = [](QString text) { return text.replace(QLatin1Char(','), QLatin1Char('\n')); };
    form.lb_added->setText(lines(added));
    form.lb_restore->setText(lines(restore));
    dialog->setWindowTitle(QStringLiteral("版本更新"));
    return dialog;
}

int MorvFormDialogs::runEmuUpdateInfoDialog(const QString &version, const QString &restore, const QString &added) {
    MorvShadowDialog *dialog = createEmuUpdateInfoDialog(version, restore, added);
    dialog->raise();
    return dialog->exec() == QDialog::Accepted ? 1 : 0;
}

QString MorvFormDialogs::shortGameName(const QString &name) {
    constexpr int kShown = 7;
    // Seven UTF-16 units are kept: a name of seven stays whole, one of eight becomes its first
    // seven and three dots.
    return name.size() > kShown ? name.left(kShown) + QStringLiteral("...") : name;
}
