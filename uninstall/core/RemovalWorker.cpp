/*
 * Carries out the removal in a fixed order that can stop early at two points: when the folder
 * fails its check and when the emulator's uninstaller fails. The emulator goes first, so that its
 * failure leaves the shortcuts, the folder and the uninstall entry in place for another attempt.
 * After that point run() looks at no results and ends as Complete. The work is done on the
 * caller's thread, which waits for the external tools.
 */
#include "RemovalWorker.h"

#include "FolderRemoval.h"
#include "ProgramFolder.h"
#include "UninstallEntry.h"

#include <Collector.h>
#include <win/Processes.h>
#include <win/Registry.h>
#include <win/Shell.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kEditionKey = QStringLiteral("SOFTWARE\\Vemuro_582_dt");
const QString kRunKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString kAutostartValue = QStringLiteral("KX");
const QString kLinkName = QStringLiteral("Kestrix助手.lnk");
const QString kUninstallLinkName = QStringLiteral("卸载Kestrix助手.lnk");
const QString kStartMenuFolder = QStringLiteral("KXshouyou");

// Exit code for a tool that could not be started (ERROR_FILE_NOT_FOUND).
constexpr quint32 kNotStarted = 2;

void RemoveQuickLaunchLink(const QString &name) {
    const QString link = win::shellFolder(win::ShellFolder::QuickLaunch) + QLatin1Char('/') + name;
    // Unpinning comes before the deletion because both verbs are given the link's path.
    win::invokePinVerb(link, QStringLiteral("TaskbarUnPin"));
    win::invokePinVerb(link, QStringLiteral("StartUnPin"));
    QFile::remove(link);
}

// A link, or with isFolder the Start-menu folder once it is empty.
void DeleteSpecialFolderItem(win::ShellFolder folder, const QString &relativeName, bool isFolder) {
    const QString path = win::shellFolder(folder) + QLatin1Char('/') + relativeName;
    const QFileInfo item(path);
    // exists() follows links, so a link whose target is gone reports false; isSymLink() still
    // finds it and lets it be deleted.
    if (!item.exists() && !item.isSymLink())
        return;
    // rmdir() fails on a folder that still has entries, so foreign files in it stay.
    if (isFolder)
        QDir().rmdir(path);
    else
        QFile::remove(path);
}

} // namespace

RemovalWorker::RemovalWorker(QString programFolder, QString uninstaller)
    : m_programFolder(std::move(programFolder)), m_uninstaller(std::move(uninstaller)) {}

RemovalWorker::Result RemovalWorker::run() {
    // Checked again here, where things go: the start's checks may be far behind.
    const QString folder = ProgramFolder::removable(m_programFolder);
    if (folder.isEmpty()) {
        qWarning() << m_programFolder << "is not the registered installation; nothing removed";
        return Result::WrongFolder;
    }
    if (!removeEmulator()) {
        collectorEvent("uninstall_fail");
        return Result::EmulatorFailed;
    }
    removeShortcuts();
    qDebug() << "removing the program folder" << folder;
    RemoveFolderTree(folder, m_uninstaller);
    // The uninstall entry goes after the folder, since ProgramFolder::removable() needs its
    // InstallLocation and refuses the folder without it.
    removeRegistryEntries();
    collectorEvent("uninstall_success");
    return Result::Complete;
}

bool RemovalWorker::ReadEmulatorInstallDir(QString *installDir) {
    win::Registry registry;
    const auto value = registry.value(win::Hive::LocalMachine, kEditionKey, QStringLiteral("InstallDir"), win::View64);
    // Other value types count as missing; *installDir is written only on success.
    if (!value || (value->type != win::RegType::String && value->type != win::RegType::ExpandString))
        return false;
    QString dir = value->toString();
    if (dir.isEmpty())
        return false;
    // Callers append a tool's name directly: "/vm" becomes "/vm/", giving "/vm/VM-Quit.exe".
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    *installDir = dir;
    return true;
}

quint32 RemovalWorker::RunHiddenAndWait(const QString &program, const QStringList &args) {
    const win::RunResult result = win::runAndWait(program, args, -1);
    // The code returned here is 2, which is non-zero, so removeEmulator() takes an uninstaller
    // that could not be started as a failure.
    if (!result.started)
        return kNotStarted;
    // A tool that crashed has no exit code of its own; it did not succeed.
    return result.exitCode < 0 ? quint32(-1) : quint32(result.exitCode);
}

bool RemovalWorker::removeEmulator() {
    QString installDir;
    // No edition registered means nothing to uninstall, which counts as success and lets run() go
    // on.
    if (!ReadEmulatorInstallDir(&installDir))
        return true;
    // The quit tool's code is ignored; the uninstaller's code alone decides.
    RunHiddenAndWait(installDir + QStringLiteral("VM-Quit.exe"), {});
    const quint32 code =
        RunHiddenAndWait(installDir + QStringLiteral("VM-DeployTool_Uninstaller.exe"), {QStringLiteral("-f")});
    if (code != 0)
        qWarning() << "the emulator's uninstaller failed with" << code;
    return code == 0;
}

void RemovalWorker::removeShortcuts() {
    RemoveQuickLaunchLink(kLinkName);
    RemoveQuickLaunchLink(kUninstallLinkName);
    using win::ShellFolder;
    DeleteSpecialFolderItem(ShellFolder::Programs, kStartMenuFolder + QLatin1Char('/') + kLinkName, false);
    DeleteSpecialFolderItem(ShellFolder::Programs, kStartMenuFolder + QLatin1Char('/') + kUninstallLinkName, false);
    // Follows the deletion of the two links inside, because the folder goes only when it is empty.
    DeleteSpecialFolderItem(ShellFolder::Programs, kStartMenuFolder, true);
    DeleteSpecialFolderItem(ShellFolder::QuickLaunch, kLinkName, false);
    DeleteSpecialFolderItem(ShellFolder::QuickLaunch, kUninstallLinkName, false);
    DeleteSpecialFolderItem(ShellFolder::Desktop, kLinkName, false);
    DeleteSpecialFolderItem(ShellFolder::Desktop, kUninstallLinkName, false);
}

void RemovalWorker::removeRegistryEntries() {
    win::Registry registry;
    registry.deleteTree(win::Hive::LocalMachine, ProductUninstallKey, win::View64);
    registry.deleteValue(win::Hive::CurrentUser, kRunKey, kAutostartValue, win::View64);
}
