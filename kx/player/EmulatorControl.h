#pragma once
#include <QString>

// The emulator calls of the player's bars, made through the process's MorvaneApi table on the
// GUI thread. A missing entry point counts as a failed call (-1); nothing is called through null.
namespace EmulatorControl {
// Morv_GetLastDisplayedApp into a zeroed 256-byte buffer, read as Latin-1. Returns the call's
// result; package gets the name (empty when nothing was written).
int frontApp(QString *package);
// The app in front when the emulator names it (result 0) with a valid Android package name, fit to
// open an editor for or to build a path from; empty otherwise.
QString frontPackage();
int stopApp(const QString &package);
int goHome();
// 0 (muted) to 65535 as the library reports it; -1 when it cannot be asked.
int volume();
void setVolume(int volume);
void shake();
void goBack();
// The emulator reloads the game's key-map file and shows its hints again.
void refreshMapping();
// Hides (or shows again) the game's key hints while the key-mapping editor lies over it; returns
// once the game's screen shows the change.
void setMappingVisible(bool visible);
} // namespace EmulatorControl
