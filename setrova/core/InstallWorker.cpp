/*
 * Carries out one installation in a fixed order: the payload is copied and unpacked first, and
 * only when both have worked are the channel file, the registry values and the links written, all
 * from one program folder path. Those two steps alone can end run() with 1; a link that fails
 * later costs a notice, not the result. The window is reached through the host alone, which must
 * outlive the worker since only a reference is kept.
 */
#include "InstallWorker.h"

#include "ChannelFileWriter.h"
#include "InstallPathRules.h"
#include "PayloadArchive.h"
#include "UninstallEntry.h"

#include <Collector.h>
#include <win/DeploymentSettings.h>
#include <win/Shell.h>

#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace {

const QString kLinkName = QStringLiteral("Kestrix助手.lnk");
const QString kUninstallLinkName = QStringLiteral("卸载Kestrix助手.lnk");
// What the last page says once the install cannot go on.
const QString kInstallFailed = QStringLiteral("安装失败！");

bool CreateShortcut(const QString &linkPath, const QString &targetPath) {
    win::ShellLink link;
    link.target = targetPath;
    return win::writeShellLink(linkPath, link);
}

} // namespace

InstallWorker::InstallWorker(InstallOptions options, InstallWorkerHost &host)
    : m_options(std::move(options)), m_host(host) {}

QString InstallWorker::archivePath() {
    return win::shellFolder(win::ShellFolder::Temp) + QStringLiteral("/vorn.7z");
}

int InstallWorker::run() {
    const QString archive = archivePath();
    // ExtractPayload() opens its archive by file name, which does not work for a ":/" resource, so
    // the payload has to become a real file first.
    if (!SaveResourceToFile(archive, m_options.payload)) {
        qWarning() << "payload: cannot copy" << m_options.payload << "to" << archive;
        collectorEvent("install_fail");
        m_host.setOverText(kInstallFailed);
        m_host.showNotice(QStringLiteral("复制安装包到临时目录失败！"));
        return 1;
    }
    QString problem;
    if (!ExtractPayload(archive, m_options.installRoot, &problem)) {
        qWarning() << "payload:" << problem;
        collectorEvent("install_fail");
        m_host.setOverText(kInstallFailed);
        m_host.showNotice(QStringLiteral("释放资源文件失败！"));
        return 1;
    }
    // The archive is unpacked into installRoot itself, while everything from here on uses the
    // folder below it: KX.exe is expected as KXshouyou/KX.exe inside the archive.
    const QString folder = InstallPathRules::programFolder(m_options.installRoot);
    WriteChannelFile(folder + QStringLiteral("/channel.dat"), m_options.channelId, true);
    collectorEvent("install_success");

    // KX first: the user sees the product while the entry and links are written.
    const QString kx = folder + QStringLiteral("/KX.exe");
    if (QFileInfo(kx).isFile())
        win::openDocument(kx);
    writeUninstallEntry(folder);
    writeShortcuts(folder);
    // Comes last because the notices of writeShortcuts() need the window. The 1 is the window's
    // result; installFailed() looks at the 0 returned below.
    m_host.closeWindow(1);
    return 0;
}

void InstallWorker::writeUninstallEntry(const QString &folder) {
    // DisplayIcon also tells main() that the product is installed. It must be the plain path of
    // KX.exe: an added icon index such as ",0" would make the file check there fail and bring up
    // the wizard again.
    const QList<QPair<QString, QString>> values{
        {QStringLiteral("DisplayIcon"), folder + QStringLiteral("/KX.exe")},
        {QStringLiteral("InstallLocation"), folder},
        {QStringLiteral("UninstallString"), folder + QStringLiteral("/Uninstall.exe")},
        {QStringLiteral("Publisher"), win::DeploymentSettings::value(QStringLiteral("Publisher"))},
        {QStringLiteral("DisplayVersion"), QStringLiteral(SETROVA_DISPLAY_VERSION)},
        {QStringLiteral("DisplayName"), QStringLiteral("Kestrix助手")},
        {QStringLiteral("URLInfoAbout"), win::DeploymentSettings::value(QStringLiteral("HomePage"))},
    };
    for (const auto &value : values)
        WriteUninstallValue(value.first, value.second);
}

void InstallWorker::writeShortcuts(const QString &folder) {
    const QString kx = folder + QStringLiteral("/KX.exe");
    const QString startMenu = win::shellFolder(win::ShellFolder::Programs) + QStringLiteral("/KXshouyou");
    QDir().mkpath(startMenu);
    // The links are independent: a failed one does not stop the next.
    if (!CreateShortcut(startMenu + QLatin1Char('/') + kLinkName, kx))
        m_host.showNotice(QStringLiteral("开始程序中的快捷方式创建失败！"));
    if (!CreateShortcut(startMenu + QLatin1Char('/') + kUninstallLinkName, folder + QStringLiteral("/Uninstall.exe")))
        m_host.showNotice(QStringLiteral("开始程序中的快捷方式创建失败！"));

    if (m_options.desktopLink &&
        !CreateShortcut(win::shellFolder(win::ShellFolder::Desktop) + QLatin1Char('/') + kLinkName, kx))
        m_host.showNotice(QStringLiteral("桌面快捷方式创建失败！"));

    if (m_options.quickLaunchLink) {
        const QString link = win::shellFolder(win::ShellFolder::QuickLaunch) + QLatin1Char('/') + kLinkName;
        if (!CreateShortcut(link, kx))
            m_host.showNotice(QStringLiteral("快速启动中的快捷方式创建失败！"));
        // The pin verbs are given the link file, so they come after it is written.
        win::invokePinVerb(link, QStringLiteral("TaskbarPin"));
        win::invokePinVerb(link, QStringLiteral("StartPin"));
    }
}
