#pragma once
#include <QString>

// Where the emulator edition lives on the machine (all under the system root).
namespace EditionPaths {
// Registry keys under HKEY_LOCAL_MACHINE.
QString editionKey();      // SOFTWARE\Vemuro_582_dt
QString frameBufferKey();  // ...\Guests\Android\FrameBuffer\0
QString sharedFolderKey(); // ...\Guests\Android\SharedFolder\5

// The folder a fresh install goes to, with a trailing "/": <Program Files>/Vemuro_582_dt/.
QString defaultInstallDir();
// The installed edition's folder from InstallDir (trailing "/"), empty when not installed.
QString installDir();
// Shared state, packages and test control: <C:>/ProgramData/Vemuro_582_dt.
QString dataDir();
// Shared folder 5 ("Path"); the key maps are in its UserFiles sub-folder.
QString defaultSharedFolder();
QString keyMapFolder(); // from the registry: <Path>/UserFiles/, empty when unset

// Files of an installation.
QString frontendExe();     // "VemuroPlayer.exe"
QString quitToolExe();     // "VM-Quit.exe"
QString uninstallerExe();  // "VM-DeployTool_Uninstaller.exe"
QString editionInfoFile(); // "edition.ini"

// The front end's window.
QString frontendTitle(); // "Vemuro 应用播放器"
QString frontendClass();
QString frontendMutex();
} // namespace EditionPaths

// Private messages of the front-end window (posted by the library and the tools).
namespace FrontendMessage {
enum : quint32 {
    StateChanged = 0x8001, // re-read the shared state (app in front, packages, volume)
    ReloadKeyMap = 0x8002,
    Shake = 0x8003,
    GoBack = 0x8004,
    SetVisible = 0x8005, // wParam: 0 hide, 1 show
    ShowKeyMapLegend = 0x8006,
    SetMappingVisible = 0x8007, // wParam: 0 hide the key-map hints, 1 show them; answered once drawn
    Quit = 0x0010,              // WM_CLOSE
};
}
