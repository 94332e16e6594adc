#pragma once

class QWidget;

// Makes a top-level window belong to its owner's window: a window manager keeps it above the
// owner and lists it with it. Qt tells X only when it maps the window, so a window already
// shown is told here as well (its owner's window was made again, with a new id).
void setTransientOwner(QWidget &window, QWidget &owner);
