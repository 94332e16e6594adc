// The hall's game list view: one row per game, the list's layout, clicks on a row, the
// uninstall command, and the user's ways of adding a package file.
#include "MorvLudoraEx.h"

#include "DownloadManager.h"
#include "MorvApkInfo.h"
#include "MorvFormDialogs.h"
#include "MorvGameListItem.h"
#include "ui_MorvLudoraEx.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QMimeData>
#include <QtDebug>

namespace {
constexpr int kRowHeight = 113;
constexpr int kListWidth = 270;
} // namespace

void MorvLudoraEx::addListItem(MorvApkInfo *game) {
    qDebug("[Morv] Add Item %s", qPrintable(game->packagename));
    if (game->state == ApkState::Uninstalling)
        return;
    // A game added before the list was first filled has its row already.
    for (int i = 0; i < ui->gameListWidget->count(); ++i) {
        const MorvGameListItem *item = listItemOf(ui->gameListWidget->item(i));
        if (item && item->apkInfo() == game)
            return;
    }
    auto *row = new QListWidgetItem();
    ui->gameListWidget->insertItem(0, row);
    auto *item = new MorvGameListItem(ui->gameListWidget, game, m_programDir + QStringLiteral("/icon"));
    connect(game, &MorvApkInfo::UpdateDownloadProgress, item, &MorvGameListItem::OnUpdateDownloadProgress);
    connect(game, &MorvApkInfo::DownloadFinished, item, &MorvGameListItem::OnDownloadFinished);
    connect(game, &MorvApkInfo::VmLaunched, item, &MorvGameListItem::OnVmLaunched);
    connect(game, &MorvApkInfo::VmShutdown, item, &MorvGameListItem::OnVmShutdown);
    connect(game, &MorvApkInfo::VmInstallFinished, item, &MorvGameListItem::OnVmInstallFinished);
    connect(game, &MorvApkInfo::VmInstalling, item, &MorvGameListItem::OnVmInstalling);
    connect(game, &MorvApkInfo::ApkLaunch, item, &MorvGameListItem::OnApkLaunch);
    connect(game, &MorvApkInfo::ApkLaunchFinished, item, &MorvGameListItem::OnApkLaunchFinished);
    connect(game, &MorvApkInfo::ApkInstallFinished, item, &MorvGameListItem::OnApkInstallFinished);
    connect(game, &MorvApkInfo::ApkUninstallFinished, item, &MorvGameListItem::OnApkUninstallFinished);
    connect(game, &MorvApkInfo::ApkDownloadFail, item, &MorvGameListItem::OnApkDownloadFail);
    connect(game, &MorvApkInfo::ApkInstallFail, item, &MorvGameListItem::OnApkInstallFail);
    connect(game, &MorvApkInfo::ApkNeedUpdate, item, &MorvGameListItem::OnApkNeedUpdate);
    connect(game, &MorvApkInfo::IconDownloadFinished, item, &MorvGameListItem::OnIconDownloadFinished);
    connect(item, &MorvGameListItem::uninstallCmd, this, &MorvLudoraEx::onUninstallCmd);
    ui->gameListWidget->setItemWidget(row, item);
    row->setSizeHint(item->size());
    adjustGameListLayout();
}

void MorvLudoraEx::adjustGameListLayout() {
    QListWidget *list = ui->gameListWidget;
    const bool emuPanel = ui->emuWidget->isVisibleTo(ui->LeftWidget);
    const int rows = list->count();
    const int maxRows = emuPanel ? 5 : 6;
    list->move(6, emuPanel ? 190 : 130);
    int buttonTop = 695;
    int buttonWidth = kListWidth;
    if (rows < maxRows) {
        list->resize(kListWidth, rows * kRowHeight);
        buttonTop = list->y() + list->height();
    } else {
        list->resize(kListWidth, emuPanel ? 500 : 560);
        // Room for the list's scroll bar.
        buttonWidth = rows == maxRows ? kListWidth : 256;
    }
    const QRect button = ui->openApkBtn->geometry();
    ui->openApkBtn->setGeometry(button.x(), buttonTop, buttonWidth, button.height());
}

MorvGameListItem *MorvLudoraEx::listItemOf(QListWidgetItem *row) const {
    return row ? qobject_cast<MorvGameListItem *>(ui->gameListWidget->itemWidget(row)) : nullptr;
}

void MorvLudoraEx::onGameListItemClicked(QListWidgetItem *) {
    const MorvGameListItem *item = listItemOf(ui->gameListWidget->currentItem());
    if (!item)
        return;
    if (item->apkInfo()->serverid != 0 && storeView)
        loadGamePage(item->apkInfo()->serverid);
}

void MorvLudoraEx::onUninstallCmd(MorvApkInfo *game, bool confirm) {
    qDebug("[Morv]: uninstall packagename=%s", qPrintable(game->packagename));
    if (confirm && confirmDialog(QStringLiteral("确定要卸载游戏《") + MorvFormDialogs::shortGameName(game->name) +
                                 QStringLiteral("》吗？")) == 0)
        return;
    if (game->state == ApkState::Downloading && game->dlidapk != 0)
        downloadManager->stop(game->dlidapk, true, true);
    doUninstall(game);
    // The row of this game: a right-click on a row does not make it the list's current one.
    // The view lets the row's widget go later, as the command came from its menu.
    QListWidget *list = ui->gameListWidget;
    for (int i = 0; i < list->count(); ++i) {
        const MorvGameListItem *item = listItemOf(list->item(i));
        if (item && item->apkInfo() == game) {
            delete list->takeItem(i);
            break;
        }
    }
    adjustGameListLayout();
}

void MorvLudoraEx::openAPKFile() {
    auto *dialog = new QFileDialog(nullptr, tr("Open apk"), QStringLiteral("."), tr("apk file(*.apk)"));
    if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
        lastApkPath = dialog->selectedFiles().constFirst();
        addApkFromLocalFile(lastApkPath, false, true);
    }
    delete dialog;
}

bool MorvLudoraEx::eventFilter(QObject *watched, QEvent *event) {
    if (watched != ui->LeftWidget)
        return MorvShadowDialog::eventFilter(watched, event);
    if (event->type() == QEvent::DragEnter) {
        static_cast<QDragEnterEvent *>(event)->acceptProposedAction();
        return true;
    }
    if (event->type() == QEvent::Drop) {
        const QList<QUrl> urls = static_cast<QDropEvent *>(event)->mimeData()->urls();
        for (const QUrl &url : urls) {
            lastApkPath = url.toLocalFile();
            if (QFileInfo(lastApkPath).suffix() == QLatin1String("apk")) {
                addApkFromLocalFile(lastApkPath, false, true);
                return true;
            }
        }
        if (urls.isEmpty())
            return true;
    }
    return MorvShadowDialog::eventFilter(watched, event);
}
