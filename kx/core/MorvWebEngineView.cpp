/*
 * Assembles the store's view, page, network access and cookie, then starts loading. The order
 * matters: the cookie, network manager and delegate are in place before the first request leaves.
 */
#include "MorvWebEngineView.h"

#include "MorvWebEnginePage.h"

#include <QContextMenuEvent>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>

MorvWebEngineView::MorvWebEngineView(QWidget *parent) : QWebView(parent) {}

MorvWebEngineView::~MorvWebEngineView() = default;

MorvWebEngineView *MorvWebEngineView::createStore(QWidget *window, MorvWebBrowserDelegate *delegate,
                                                  const QUrl &homePage, const QByteArray &channelSource) {
    auto *view = new MorvWebEngineView(window);
    // Below the 53-pixel store bar, inside the window's shadow margin.
    view->setGeometry(287, 60, 880, 711);
    // The page is a child of the window, not of the view, so it lives until the window goes.
    auto *page = new MorvWebEnginePage(window);
    view->setPage(page);

    auto *network = new QNetworkAccessManager();
    // No expiry: a session cookie that is never written to disk.
    QNetworkCookie source(QByteArrayLiteral("KX_SOURCE"), channelSource);
    source.setPath(QStringLiteral("/"));
    auto *jar = new QNetworkCookieJar();
    // The cookie names no domain, so the jar fills in the home page's host.
    jar->setCookiesFromUrl({source}, homePage);
    network->setCookieJar(jar);
    page->setNetworkAccessManager(network);

    page->setDelegate(delegate);
    view->load(homePage);
    view->show();
    return view;
}

void MorvWebEngineView::contextMenuEvent(QContextMenuEvent *event) {
    // Accepting without calling the base class suppresses the menu and keeps the event from
    // reaching the parent widget.
    event->accept();
}
