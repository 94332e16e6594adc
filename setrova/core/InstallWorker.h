#pragma once
#include <QByteArray>
#include <QString>

// What the install worker reads of the installer window, copied when the install starts.
struct InstallOptions {
    QString installRoot;         // the program folder is installRoot/KXshouyou
    bool desktopLink = true;     // "添加桌面快捷方式"
    bool quickLaunchLink = true; // "添加系统快速启动"
    QByteArray channelId;        // written into channel.dat
    QString payload;             // the payload archive (a ":/" resource or a file)
};

// The installer window as the worker uses it. Called on the worker's thread; the window does
// the work on its own thread.
class InstallWorkerHost {
public:
    virtual ~InstallWorkerHost() = default;
    // The text of the label `over` on the last page.
    virtual void setOverText(const QString &text) = 0;
    // A notice with an OK button; returns once the user has closed it (or at once when the
    // window shows no box now).
    virtual void showNotice(const QString &text) = 0;
    virtual void closeWindow(int result) = 0;
};

// The installation itself, run once on its own thread: the payload copied to the temporary
// folder as vorn.7z and unpacked, channel.dat written, KX started, the uninstall entry and
// the shortcuts written, the window closed. Failures are reported to the user through the
// host, and "install_success" / "install_fail" to the usage collector.
class InstallWorker {
public:
    InstallWorker(InstallOptions options, InstallWorkerHost &host);
    // 0 when it ran to its end, 1 when it failed: the payload could not be copied to the
    // temporary folder or unpacked ("install_fail" reported, a notice shown).
    int run();

    static QString archivePath(); // <temporary folder>/vorn.7z

private:
    void writeUninstallEntry(const QString &programFolder);
    void writeShortcuts(const QString &programFolder);

    InstallOptions m_options;
    InstallWorkerHost &m_host;
};
