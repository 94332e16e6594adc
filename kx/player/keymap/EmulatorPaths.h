#pragma once
#include <QSize>
#include <QString>

// The emulator edition's registry values that the player relies on, and the player's own
// folders. Called on the GUI thread. The registry is read at every call, so values that the
// settings dialog writes are seen at once; missing values give the edition's defaults.

// "WindowWidth" x "WindowHeight" of the frame buffer key; 960 x 600 when missing.
QSize emulatorFrameSize();
// The frame buffer's "Depth"; 0 when missing.
int emulatorFrameDepth();
// The emulator's key-map folder: the shared folder's "Path" with "/" separators followed by
// "/UserFiles/"; empty when the path is not set.
QString keyMapFolder();
// The program folder, without a trailing "/".
QString appDirPath();
// <program folder>/PlayerData/, created when missing (the outcome is not checked).
QString playerDataDir();
// <Pictures>/KXCapture/, created when missing (the outcome is not checked).
QString captureDir();

// Keys under HKEY_LOCAL_MACHINE (32-bit view).
namespace EmulatorRegistry {
QString frameBufferKey();  // SOFTWARE\Vemuro_582_dt\Guests\Android\FrameBuffer\0
QString sharedFolderKey(); // SOFTWARE\Vemuro_582_dt\Guests\Android\SharedFolder\5
} // namespace EmulatorRegistry
