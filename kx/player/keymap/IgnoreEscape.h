#pragma once

class QDialog;

// Escape would reject the dialog and hide it behind its owner's back (an overlay then still saves
// its keys, the player hides while its game runs). The dialog keeps Escape from doing so; its
// own buttons stay its only ways out.
void ignoreEscape(QDialog *dialog);
