#pragma once

class QDialog;

// Escape would reject the dialog and hide it behind its owner's back (an overlay then still saves
// its keys, the player hides while its game runs). The dialog leaves Escape alone: a window's own
// buttons stay its ways out, and a dialog that is a child widget (an editor's overlay) passes the
// key on to its parent.
void ignoreEscape(QDialog *dialog);
