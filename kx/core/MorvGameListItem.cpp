/*
 * Draws one game's row in the hall: icon, shortened name, and a status area with a start or update
 * button, a status text, a progress bar or a retry box. The record's signals drive the slots;
 * those that stand for a new status first clear that area, then show what belongs to it. A timer
 * animates the bar during an install, as the signals carry no install progress. Clicks go the
 * other way, to the hall's instance or out as uninstallCmd. The record is read afresh at these
 * events, so it must outlive the row.
 */
#include "MorvGameListItem.h"

#include "MorvApkInfo.h"
#include "MorvLudoraEx.h"
#include "MorvQRCodeWidget.h"
#include "ui_MorvGameListItem.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QTimerEvent>
#include <QtDebug>

namespace {
// The button's text doubles as its mode: startGameBtnClicked() and setStartButtonEnabledIfShown()
// compare it with this constant.
const QString kStartText = QStringLiteral("开始游戏");
const QString kUpdateText = QStringLiteral("更新游戏");

const char *const kDownloadColour = "#FFBA00";
const char *const kWaitColour = "#68728C";
const char *const kPlayingColour = "#32A626";
const char *const kErrorColour = "#FF0000";

const char *const kMenuStyle = "QMenu{background-color:#29282D;color:white;min-width:20px;}"
                               "QMenu::item{padding:5px 5px 5px 5px;margin:0px 0px 0px 0px;}"
                               "QMenu::item:selected{background-color:#26252A;color:#08D2F9;}"
                               "QMenu::item:disabled{background-color:#26252A;color:#7F7F7F;}";

// Packages of 6 MiB take one animation step per 10 ms.
constexpr quint32 kInstallStepBytes = 6291456;
} // namespace

MorvGameListItem::MorvGameListItem(QWidget *parent, MorvApkInfo *record, const QString &iconDir)
    : QWidget(parent), ui(new Ui::MorvGameListItem), m_apkInfo(record),
      m_iconDir(iconDir.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/icon") : iconDir) {
    ui->setupUi(this);
    connect(ui->startBtn, &QPushButton::released, this, &MorvGameListItem::startGameBtnClicked);
    connect(ui->pauseChbox, &QCheckBox::released, this, &MorvGameListItem::resumeProcess);
    ui->qrBtn->installEventFilter(this);
    hideStatusWidgets();
    const QString &name = m_apkInfo->name;
    // The name comes from the package or the catalogue: text, never markup.
    ui->lb_name->setTextFormat(Qt::PlainText);
    // Eight characters stay whole; a name of nine shows its first eight and the dots.
    ui->lb_name->setText(name.size() > 8 ? name.left(8) + QStringLiteral("...") : name);
    loadIcon();
}

MorvGameListItem::~MorvGameListItem() {
    // The Ui object is no QObject, so no parent deletes it. The widgets it points to are children
    // of this item and go with it.
    delete ui;
}

void MorvGameListItem::followDownloadAddress() {
    // A game added from a local package file has no download address to show until the store
    // or the catalogue gives it one.
    ui->qrBtn->setVisible(!m_apkInfo->serverSource.isEmpty());
}

// Has to run before a slot shows its own widgets: what the slot does not show again stays hidden.
void MorvGameListItem::hideStatusWidgets() {
    // Every new status shows the address the record has now.
    followDownloadAddress();
    ui->startBtn->hide();
    ui->lb_status->hide();
    ui->pauseChbox->hide();
    ui->progressBar->hide();
}

void MorvGameListItem::showStatus(const QString &text, const char *colour) {
    ui->lb_status->setStyleSheet(QStringLiteral("#lb_status{background: transparent;color:%1;font-family:'Microsoft "
                                                "YaHei';}")
                                     .arg(QLatin1String(colour)));
    ui->lb_status->setText(text);
    ui->lb_status->show();
}

void MorvGameListItem::loadIcon() {
    // Quoted, so that a program folder with blanks or brackets still names the file.
    const QString path = m_iconDir + QLatin1Char('/') + m_apkInfo->packagename;
    ui->lb_icon->hide();
    ui->lb_icon->setStyleSheet(QStringLiteral("QLabel{background: transparent;border-radius:17px;border-image: "
                                              "url(\"%1\");}")
                                   .arg(path));
    ui->lb_icon->show();
    ui->lb_icon->repaint();
}

void MorvGameListItem::stopInstallTimer() {
    // 0 stands for no timer, so slots may call this whether or not an install animation is
    // running.
    if (installTimerId != 0) {
        killTimer(installTimerId);
        installTimerId = 0;
    }
}

// Blocks or frees the start button around an install in the VM. An update button, or a hidden one,
// is left as it is.
void MorvGameListItem::setStartButtonEnabledIfShown(bool enabled) {
    // Shown within the row: the hall itself may sit hidden in the tray meanwhile.
    if (ui->startBtn->text() == kStartText && !ui->startBtn->isHidden())
        ui->startBtn->setEnabled(enabled);
}

bool MorvGameListItem::eventFilter(QObject *watched, QEvent *event) {
    // Everything but entering and leaving the button goes to the base class; those two events end
    // here with the final return.
    if (watched != ui->qrBtn || (event->type() != QEvent::Enter && event->type() != QEvent::Leave))
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::Enter) {
        // A code drawn for an address that has changed since is dropped. With the same address,
        // the widget from the earlier hover is shown again.
        if (qrCode && qrAddress != m_apkInfo->serverSource) {
            delete qrCode;
            qrCode = nullptr;
        }
        if (!qrCode) {
            qrAddress = m_apkInfo->serverSource;
            qrCode = new MorvQRCodeWidget(qrAddress, QSize(68, 68), this);
            qrCode->setGeometry(0, 3, 95, 107);
        }
        qrCode->raise();
        qrCode->show();
    } else if (qrCode) {
        qrCode->hide();
    }
    return true;
}

void MorvGameListItem::OnUpdateDownloadProgress(MorvApkInfo *, uint downloaded, uint total) {
    hideStatusWidgets();
    showStatus(QStringLiteral("正在下载游戏..."), kDownloadColour);
    // 50 of 200 bytes give 25, and 2 of 3 give 66, as the fraction is cut off. An unknown total of
    // 0 gives 0 instead of a division by zero. The value is kept for OnApkDownloadFail().
    const int percent = total == 0 ? 0 : int(float(downloaded) / float(total) * 100.0f);
    downloadPercent = percent;
    ui->progressBar->setValue(percent);
    ui->progressBar->resize(150, 14);
    ui->progressBar->show();
}

void MorvGameListItem::OnDownloadFinished(MorvApkInfo *) {
    hideStatusWidgets();
    showStatus(QStringLiteral("等待安装游戏..."), kWaitColour);
    // An empty range turns the bar into a busy indicator, as this wait has no known length.
    // OnVmLaunched() sets 0 to 100 again.
    ui->progressBar->setRange(0, 0);
    ui->progressBar->setValue(0);
    ui->progressBar->resize(150, 7);
    ui->progressBar->show();
    installProgress = 0;
    downloadPercent = 0; // a package that fails its check now is deleted
}

void MorvGameListItem::OnVmLaunched(MorvApkInfo *) {
    hideStatusWidgets();
    showStatus(QStringLiteral("正在安装游戏..."), kWaitColour);
    ui->progressBar->setValue(0);
    ui->progressBar->setRange(0, 100);
    ui->progressBar->show();
    installProgress = 0;
    // A timer still running from an earlier launch signal has to go first: its id is overwritten
    // next, and nothing could kill it afterwards.
    stopInstallTimer();
    // The interval grows with the package: 100 MiB holds 16 whole steps of 6 MiB, so the bar moves
    // every 160 ms and reaches 99 after about 16 seconds. Below 6 MiB the interval is 0, a step
    // per turn of the event loop.
    installTimerId = startTimer(int(m_apkInfo->size / kInstallStepBytes) * 10, Qt::CoarseTimer);
}

// Changes nothing in the row, but the signal table in GameListRows needs a slot to connect and
// replay.
void MorvGameListItem::OnVmShutdown(MorvApkInfo *) {}

void MorvGameListItem::OnVmInstallFinished(MorvApkInfo *) {
    followDownloadAddress();
    setStartButtonEnabledIfShown(true);
}

void MorvGameListItem::OnVmInstalling(MorvApkInfo *) {
    followDownloadAddress();
    setStartButtonEnabledIfShown(false);
}

void MorvGameListItem::OnApkLaunchFinished(MorvApkInfo *) {
    hideStatusWidgets();
    showStatus(QStringLiteral("正在游戏中..."), kPlayingColour);
    qDebug("---------------->packagename:%s", qPrintable(m_apkInfo->packagename));
}

void MorvGameListItem::OnApkInstallFinished(MorvApkInfo *) {
    hideStatusWidgets();
    ui->startBtn->setText(kStartText);
    ui->startBtn->show();
    // Another tick would show the progress bar again beside the button.
    stopInstallTimer();
}

void MorvGameListItem::OnApkUninstallFinished(MorvApkInfo *) {}

void MorvGameListItem::OnApkLaunch(MorvApkInfo *) {
    hideStatusWidgets();
    showStatus(QStringLiteral("正在启动中..."), kDownloadColour);
}

void MorvGameListItem::OnApkDownloadFail(MorvApkInfo *) {
    hideStatusWidgets();
    showStatus(QStringLiteral("下载错误"), kErrorColour);
    ui->progressBar->resize(120, 14);
    ui->progressBar->setRange(0, 100);
    // What arrived stays on disk, and the retry goes on from there.
    ui->progressBar->setValue(downloadPercent);
    ui->progressBar->show();
    // setChecked() does not emit released(), so showing the box starts no retry; resumeProcess()
    // waits for the user's click.
    ui->pauseChbox->setChecked(true);
    ui->pauseChbox->show();
}

void MorvGameListItem::OnApkInstallFail(MorvApkInfo *) {
    hideStatusWidgets();
    showStatus(QStringLiteral("安装错误"), kErrorColour);
    ui->progressBar->resize(120, 14);
    ui->progressBar->show();
    stopInstallTimer();
    ui->pauseChbox->setChecked(true);
    ui->pauseChbox->show();
}

// Leaves the status widgets alone, since an icon can arrive while its package is still
// downloading.
void MorvGameListItem::OnIconDownloadFinished(MorvApkInfo *) {
    followDownloadAddress();
    loadIcon();
}

void MorvGameListItem::OnApkNeedUpdate(MorvApkInfo *) {
    hideStatusWidgets();
    ui->startBtn->setText(kUpdateText);
    ui->startBtn->show();
}

void MorvGameListItem::timerEvent(QTimerEvent *event) {
    if (event->timerId() != installTimerId)
        return;
    // The bar goes from 98 to 99, and the tick after that stops the timer. It then rests at 99
    // until the install's end or failure arrives, so it never claims to be complete by itself.
    if (installProgress == 99)
        stopInstallTimer();
    else
        ++installProgress;
    ui->progressBar->setValue(installProgress);
    ui->progressBar->resize(150, 14);
    ui->progressBar->show();
}

void MorvGameListItem::startGameBtnClicked() {
    MorvLudoraEx *hall = MorvLudoraEx::instance();
    if (!hall)
        return;
    if (ui->startBtn->text() == kStartText)
        hall->launchApk(m_apkInfo);
    else
        hall->updateGame(m_apkInfo);
}

// The record's state decides what is retried: the download or the install. In other states the
// click just hides the box.
void MorvGameListItem::resumeProcess() {
    ui->pauseChbox->hide();
    MorvLudoraEx *hall = MorvLudoraEx::instance();
    if (m_apkInfo->state == ApkState::DownloadFailed) {
        // Shown before the hall is asked, so that whatever resumeDownload() signals replaces this
        // 0 percent and is not overwritten by it.
        OnUpdateDownloadProgress(m_apkInfo, 0, 100);
        if (hall)
            hall->resumeDownload(m_apkInfo);
    } else if (m_apkInfo->state == ApkState::InstallFailed && hall) {
        hall->doInstall(m_apkInfo);
    }
}

void MorvGameListItem::unInstallApk() {
    emit uninstallCmd(m_apkInfo, true);
}

void MorvGameListItem::contextMenuEvent(QContextMenuEvent *event) {
    // popup() returns while the menu is still open, so the menu lives on the heap and deletes
    // itself on closing.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(QLatin1String(kMenuStyle));
    QAction *uninstall = menu->addAction(QStringLiteral("卸载应用"));
    const qint32 state = m_apkInfo->state;
    // Judged once, when the menu opens. A paused or failed download can be uninstalled; a running
    // one cannot.
    uninstall->setEnabled(state != ApkState::Running && state != ApkState::Installing &&
                          state != ApkState::InstallQueued && state != ApkState::Downloading);
    connect(uninstall, &QAction::triggered, this, &MorvGameListItem::unInstallApk);
    menu->move(event->globalPos());
    menu->popup(event->globalPos());
    event->accept();
}
