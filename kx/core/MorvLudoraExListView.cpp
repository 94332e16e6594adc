// The hall's game list view: one row per game, the list's layout, clicks on a row, the
// uninstall command, and the user's ways of adding a package file.
#include "MorvLudoraEx.h"

#include "DownloadManager.h"
#include "GameListRows.h"
#include "GamePlayer.h"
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
// Shows the games as rows of one list, and fits the list and the button below it to the number of
// rows. Single games enter at the top through addListItem and batches through appendListItems;
// both skip games that needsListItem refuses and then lay the list out again, as an uninstall does
// after taking its row away. Package files, picked in a dialog or dropped on the left panel, both
// end in addApkFromLocalFile. createListRows must come before any of the row operations.
constexpr int kRowHeight = 113;
constexpr int kListWidth = 270;
} // namespace

void MorvLudoraEx::createListRows() {
    listRows =
        new GameListRows(ui->gameListWidget, QSize(kListWidth, kRowHeight), [this](MorvApkInfo *game, QWidget *parent) {
            // The rows object calls this to make a game's widget, so the uninstall signal is
            // connected for each widget made here.
            auto *item = new MorvGameListItem(parent, game, m_programDir + QStringLiteral("/icon"));
            connect(item, &MorvGameListItem::uninstallCmd, this, &MorvLudoraEx::onUninstallCmd);
            return item;
        });
}

bool MorvLudoraEx::needsListItem(const MorvApkInfo *game) const {
    // A game added before the list was first filled has its row already.
    return game->state != ApkState::Uninstalling && !listRows->contains(game);
}

void MorvLudoraEx::addListItem(MorvApkInfo *game) {
    qDebug("[Morv] Add Item %s", qPrintable(game->packagename));
    if (!needsListItem(game))
        return;
    listRows->prepend(game);
    adjustGameListLayout();
}

// Adds a batch with one layout pass. The check sees only rows already present, so topFirst must
// not name a game twice.
void MorvLudoraEx::appendListItems(const QList<MorvApkInfo *> &topFirst) {
    QList<MorvApkInfo *> added;
    for (MorvApkInfo *game : topFirst) {
        qDebug("[Morv] Add Item %s", qPrintable(game->packagename));
        if (needsListItem(game))
            added << game;
    }
    listRows->appendAll(added);
    adjustGameListLayout();
}

// Three rows without the emulator panel: the list starts at 130, is 3 * 113 = 339 high, and the
// button sits at 469. A full list ends at 690 with or without the panel (190 + 500 or 130 + 560),
// so the button's top stays at 695.
void MorvLudoraEx::adjustGameListLayout() {
    QListWidget *list = ui->gameListWidget;
    // Asks whether the panel would show if LeftWidget did, so the layout also comes out right
    // while the window is hidden.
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

void MorvLudoraEx::onGameListItemClicked(QListWidgetItem *) {
    const MorvApkInfo *game = listRows->gameOf(ui->gameListWidget->currentItem());
    if (game && game->serverid != 0 && storeView)
        loadGamePage(game->serverid);
}

void MorvLudoraEx::onUninstallCmd(MorvApkInfo *game, bool confirm) {
    qDebug("[Morv]: uninstall packagename=%s", qPrintable(game->packagename));
    if (confirm && confirmDialog(QStringLiteral("确定要卸载游戏《") + MorvFormDialogs::shortGameName(game->name) +
                                 QStringLiteral("》吗？")) == 0)
        return;
    // Must come before doUninstall, which overwrites the Downloading state tested here.
    if (game->state == ApkState::Downloading && game->dlidapk != 0)
        downloadManager->stop(game->dlidapk, true, true);
    doUninstall(game);
    // A right-click on a row does not make it the list's current one: the game's own row.
    listRows->remove(game);
    adjustGameListLayout();
}

void MorvLudoraEx::openAPKFile() {
    auto *dialog = new QFileDialog(nullptr, tr("Open apk"), QStringLiteral("."), tr("apk file(*.apk)"));
    if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
        lastApkPath = dialog->selectedFiles().constFirst();
        // The path is captured by value, because another pick or drop may change lastApkPath
        // before this runs.
        whenStarted([this, path = lastApkPath] { addApkFromLocalFile(path, false, true); });
    }
    delete dialog;
}

bool MorvLudoraEx::eventFilter(QObject *watched, QEvent *event) {
    // OnStopApp hides the player itself, so a stop can enter here once more from within; hiding a
    // hidden widget sends no further event, which ends the loop.
    if (watched == player && event->type() == QEvent::Hide && player->isHidden() && !quitting) {
        // Closed, not minimised: the emulator may report no stop at all.
        OnStopApp();
        return false;
    }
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
            // The first matching file ends the drop; the others are ignored.
            if (QFileInfo(lastApkPath).suffix() == QLatin1String("apk")) {
                whenStarted([this, path = lastApkPath] { addApkFromLocalFile(path, false, true); });
                return true;
            }
        }
        if (urls.isEmpty())
            return true;
    }
    return MorvShadowDialog::eventFilter(watched, event);
}
