#pragma once
#include <QObject>
#include <QString>
#include <QTime>

// Where a game stands, stored as its number in apkdb.xml. There is no 3.
namespace ApkState {
enum Value : qint32 {
    Installed = 0,
    Running = 1,
    UpdateAvailable = 2,
    Installing = 4,
    UninstallQueued = 5, // never written; read back it becomes Uninstalling
    InstallQueued = 6,
    Uninstalling = 7,
    Downloading = 8,
    DownloadPaused = 9,
    DownloadFailed = 10,
    InstallFailed = 11,
};
}

// One game known to KX. Fields are public; other classes write `state` and then call the
// matching emit member, so every change reaches the game's list item. The record never changes
// its own state. Created without parent and used on the GUI thread only. MorvApkInfo* is a
// registered meta-type ("MorvApkInfo*") from the first record on.
class MorvApkInfo : public QObject {
    Q_OBJECT
public:
    MorvApkInfo();

    // One or more segments of ASCII letters, digits and underscores separated by single dots,
    // at most kMaxPackageNameLength long. A record in the game list always holds such a name: it
    // names the icon and package files and the download list's elements.
    static bool isValidPackageName(const QString &name);
    // <name>.apk must fit a file name (255 bytes), far below what the download list's reader
    // takes of an element name (4 KiB).
    static constexpr int kMaxPackageNameLength = 251;

    // A decimal integer, or 0 for anything else (catalogue ids and version codes).
    static qint32 decimalOrZero(const QString &text);

    // State 7 and the read-back-only 5: no list item, invisible to the finds.
    bool isUninstalling() const;

    // What the emulator's operations carry for this record and give back in their completions:
    // unique in the process and never reused, unlike the address of a record that is gone.
    void *eventContext() const { return reinterpret_cast<void *>(m_ticket); }

    qint32 serverid = 0;
    QString icon;
    QString serverSource;
    QString localSource;
    QString name;
    QString packagename;
    QString activity;
    QString channelKey;
    qint32 versioncode = 0;
    QString version;
    QString md5;
    bool guide = false;
    QTime installtime;
    qint32 dlidapk = 0;
    qint32 dlidicon = 0;
    qint32 state = ApkState::Installed;
    quint32 size = 0;
    qint32 installRetryCount = 0;

    void emitUpdateDownloadProgress(uint downloaded, uint total);
    void emitDownloadFinished();
    void emitVmLaunched();
    void emitVmShutdown();
    void emitVmInstallFinished();
    void emitVmInstalling();
    void emitApkLaunch();
    void emitApkLaunchFinished();
    void emitApkInstallFinished();
    void emitApkUninstallFinished();
    void emitApkDownloadFail();
    void emitApkInstallFail();
    void emitApkNeedUpdate();
    void emitIconDownloadFinished();

signals:
    void UpdateDownloadProgress(MorvApkInfo *, uint, uint);
    void DownloadFinished(MorvApkInfo *);
    void VmLaunched(MorvApkInfo *);
    void VmShutdown(MorvApkInfo *);
    void VmInstallFinished(MorvApkInfo *);
    void VmInstalling(MorvApkInfo *);
    void ApkLaunch(MorvApkInfo *);
    void ApkLaunchFinished(MorvApkInfo *);
    void ApkInstallFinished(MorvApkInfo *);
    void ApkUninstallFinished(MorvApkInfo *);
    void ApkDownloadFail(MorvApkInfo *);
    void ApkInstallFail(MorvApkInfo *);
    void ApkNeedUpdate(MorvApkInfo *);
    void IconDownloadFinished(MorvApkInfo *);

private:
    const quintptr m_ticket;
};
