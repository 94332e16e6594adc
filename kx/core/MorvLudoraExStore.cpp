// The hall's store column: the web view's creation, opening and closing the column, the store
// bar's home button, game pages, and the links through which a store page hands a game over.
#include "MorvLudoraEx.h"

#include "Collector.h"
#include "MorvApkInfo.h"
#include "MorvChannelMsg.h"
#include "MorvStoreLink.h"
#include "MorvWebEngineView.h"
#include "ui_MorvLudoraEx.h"

#include <win/DeploymentSettings.h>

#include <QtDebug>

namespace {
const QSize kOpenSize(1174, 778);
const QSize kClosedSize(294, 778);
} // namespace

QString MorvLudoraEx::serviceHost() {
    return win::DeploymentSettings::value(QStringLiteral("ServiceHost"));
}

void MorvLudoraEx::showStoreView(bool show) {
    if (!storeView) {
        storeView = MorvWebEngineView::createStore(this, this, MorvStoreLink::homePage(serviceHost()),
                                                   QByteArray(channelSource()));
        connect(ui->webForwardBtn, &QPushButton::clicked, storeView, &QWebView::forward);
        connect(ui->webBackBtn, &QPushButton::clicked, storeView, &QWebView::back);
    }
    storeView->setVisible(show);
}

void MorvLudoraEx::openGameStore() {
    if (storeClosed) {
        resize(kOpenSize);
        ui->StoreWidget->show();
        showStoreView(true);
        storeClosed = false;
        return;
    }
    resize(kClosedSize);
    ui->StoreWidget->hide();
    showStoreView(false);
    if (storeView)
        storeView->load(MorvStoreLink::homePage(serviceHost()));
    storeClosed = true;
}

void MorvLudoraEx::closeGameStore() {
    // The toggle's closing half, also when the store is closed already (it ends closed).
    storeClosed = false;
    openGameStore();
}

void MorvLudoraEx::onNavigateBtnPressed() {
    if (sender() == ui->webGameHomeBtn && storeView)
        storeView->load(MorvStoreLink::homePage(serviceHost()));
}

void MorvLudoraEx::loadGamePage(int serverId) {
    storeView->load(MorvStoreLink::gamePage(serviceHost(), serverId));
    if (storeClosed)
        openGameStore();
}

bool MorvLudoraEx::acceptNavigation(const QUrl &url, const QUrl &source) {
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("javascript"))
        return true;
    if (scheme != QLatin1String("morv"))
        return false;
    const QString fragment = url.fragment();
    if (fragment.size() > MorvStoreLink::kMaxFragmentLength) {
        qWarning("[Morv] store link refused: its description of %d characters is longer than a game's record",
                 int(fragment.size()));
        return false;
    }
    qDebug().noquote() << fragment;
    if (url.host(QUrl::FullyDecoded) != QLatin1String("game_open"))
        return false;
    // Only the store's own pages hand games over: a link names the package's and the icon's
    // address, and its MD5 too.
    if (!MorvStoreLink::sameOrigin(source, MorvStoreLink::homePage(serviceHost()))) {
        qWarning().noquote() << "[Morv] game link from outside the store ignored:" << source.toString();
        return false;
    }
    MorvApkInfo *pick = MorvStoreLink::gameFromFragment(fragment);
    if (!pick)
        return false;
    MorvChannelMsg::instance()->reportDownload(pick->serverid);
    reportGameDownloadActive(pick->serverid);
    // Out of the engine's navigation decision: the pick may run a modal dialog.
    QMetaObject::invokeMethod(
        this, [this, pick] { whenStarted([this, pick] { openStorePick(pick); }); }, Qt::QueuedConnection);
    return false;
}
