/*
 * Builds the edition's registry keys, folders, file names and window names in one place. The
 * longer names extend the shorter ones: the frame buffer and shared folder keys start with
 * editionKey(), and the default shared folder lies under dataDir(). installDir() and
 * keyMapFolder() read the registry at each call, so they follow a change made while the process
 * runs.
 */
#include "EditionPaths.h"

#include "win/Registry.h"
#include "win/Shell.h"

#include <QDir>

namespace EditionPaths {

QString editionKey() {
    return QStringLiteral("SOFTWARE\\Vemuro_582_dt");
}

QString frameBufferKey() {
    return editionKey() + QStringLiteral("\\Guests\\Android\\FrameBuffer\\0");
}

QString sharedFolderKey() {
    return editionKey() + QStringLiteral("\\Guests\\Android\\SharedFolder\\5");
}

QString defaultInstallDir() {
    return win::shellFolder(win::ShellFolder::ProgramFiles) + QStringLiteral("/Vemuro_582_dt/");
}

QString installDir() {
    win::Registry registry;
    QString dir = registry.stringValue(win::Hive::LocalMachine, editionKey(), QStringLiteral("InstallDir"));
    // An empty value stays empty rather than becoming "/", so that callers can still tell that
    // nothing is installed.
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

QString dataDir() {
    return win::driveRoot(QLatin1Char('C')) + QStringLiteral("/ProgramData/Vemuro_582_dt");
}

QString defaultSharedFolder() {
    return dataDir() + QStringLiteral("/UserData/InputMapper");
}

QString keyMapFolder() {
    win::Registry registry;
    QString path = registry.stringValue(win::Hive::LocalMachine, sharedFolderKey(), QStringLiteral("Path"));
    // Without this return an unset value would give "/UserFiles/", which looks like a real folder.
    if (path.isEmpty())
        return {};
    // A Path of D:\Share comes out as "D:/Share/UserFiles/".
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path + QStringLiteral("/UserFiles/");
}

QString frontendExe() {
    return QStringLiteral("VemuroPlayer.exe");
}

QString quitToolExe() {
    return QStringLiteral("VM-Quit.exe");
}

QString uninstallerExe() {
    return QStringLiteral("VM-DeployTool_Uninstaller.exe");
}

QString editionInfoFile() {
    return QStringLiteral("edition.ini");
}

QString frontendTitle() {
    return QStringLiteral("Vemuro 应用播放器");
}

QString frontendClass() {
    return QStringLiteral("VemuroFrontendWindow");
}

QString frontendMutex() {
    return QStringLiteral("Vemuro_582_dt_Frontend");
}

} // namespace EditionPaths
