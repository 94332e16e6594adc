#pragma once
#include <QString>

// Draws every picture of the uninstaller's skin into folder, in the product's flat style (the
// installer's dark blue ground and orange accent; a light panel for the reason page). False
// with *error when a file cannot be written.
bool drawUninstallArt(const QString &folder, QString *error);
