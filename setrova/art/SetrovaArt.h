#pragma once
#include <QString>

// Draws every picture of the installer's skin into folder (flat art: a dark blue ground, an
// orange accent, white text). False with *error when a file cannot be written.
bool drawSetrovaArt(const QString &folder, QString *error);
