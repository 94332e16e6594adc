#pragma once
#include <QString>

class MorvShadowDialog;

// The dialogs that are a plain MorvShadowDialog with a form set up on it. Each is a
// top-level window without parent, frameless and above other windows, deleted on close.
namespace MorvFormDialogs {
// The yes/no form with the question in lb_content, modal, not yet shown.
MorvShadowDialog *createYesNoDialog(const QString &question);
// Raises and runs it: 1 when the user clicked yesBtn, 0 for noBtn, closeBtn, Esc or any close.
int runYesNoDialog(const QString &question);

// The message form with the text in lb_content, modal or not, not yet shown.
MorvShadowDialog *createMessageDialog(const QString &text, bool modal);
// Raises it; a modal one runs until dismissed, otherwise it is shown and this returns at once.
void showMessageDialog(const QString &text, bool modal);

// The emulator update form: lb_title "新版本:" + version, the added and restore lists with
// every "," turned into a line break; frameless (not on top), not yet shown.
MorvShadowDialog *createEmuUpdateInfoDialog(const QString &version, const QString &restore, const QString &added);
// Raises and runs it: 1 for yesBtn "立即更新", 0 for noBtn "下次生效", closeBtn, Esc or any close.
int runEmuUpdateInfoDialog(const QString &version, const QString &restore, const QString &added);

// A game's name as the dialogs show it: whole up to 7 characters, else its first 7 and "...".
QString shortGameName(const QString &name);
} // namespace MorvFormDialogs
