#pragma once
#include <QString>
#include <QWidget>

class MorvApkInfo;
class MorvQRCodeWidget;
namespace Ui {
class MorvGameListItem;
}

// One game's row in the hall's game list: icon, name, status line, progress bar, start button,
// retry box, the QR button (the code of the download address shows while the pointer is on it)
// and the uninstall menu. It shows what the record's signals say and never writes
// the record; user actions go to the hall's game queue. GUI thread only.
class MorvGameListItem : public QWidget {
    Q_OBJECT
public:
    // record is not owned and outlives the item. iconDir: the folder of the game icons (one
    // file per package); empty means <application folder>/icon.
    MorvGameListItem(QWidget *parent, MorvApkInfo *record, const QString &iconDir = QString());
    ~MorvGameListItem() override;

    MorvApkInfo *apkInfo() const { return m_apkInfo; }

signals:
    void uninstallCmd(MorvApkInfo *info, bool confirm);

public slots:
    void OnUpdateDownloadProgress(MorvApkInfo *info, uint downloaded, uint total);
    void OnDownloadFinished(MorvApkInfo *info);
    void OnVmLaunched(MorvApkInfo *info);
    void OnVmShutdown(MorvApkInfo *info);
    void OnVmInstallFinished(MorvApkInfo *info);
    void OnVmInstalling(MorvApkInfo *info);
    void OnApkLaunchFinished(MorvApkInfo *info);
    void OnApkInstallFinished(MorvApkInfo *info);
    void OnApkUninstallFinished(MorvApkInfo *info);
    void OnApkLaunch(MorvApkInfo *info);
    void OnApkDownloadFail(MorvApkInfo *info);
    void OnApkInstallFail(MorvApkInfo *info);
    void OnIconDownloadFinished(MorvApkInfo *info);
    void OnApkNeedUpdate(MorvApkInfo *info);

private slots:
    void unInstallApk();
    void startGameBtnClicked();
    void resumeProcess();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void followDownloadAddress();
    void hideStatusWidgets();
    void showStatus(const QString &text, const char *colour);
    void loadIcon();
    void stopInstallTimer();
    void setStartButtonEnabledIfShown(bool enabled);

    Ui::MorvGameListItem *ui;
    MorvApkInfo *m_apkInfo;
    QString m_iconDir;
    int installTimerId = 0;
    int installProgress = 0;
    // Of the package download: what its last report showed arrived, which a failure keeps.
    int downloadPercent = 0;
    MorvQRCodeWidget *qrCode = nullptr; // made on a hover, kept while the address stays
    QString qrAddress;                  // the address qrCode shows
};
