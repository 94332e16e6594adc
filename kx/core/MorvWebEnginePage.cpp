#include "MorvWebEnginePage.h"

#include "MorvWebBrowserDelegate.h"

#include "MorvStoreLink.h"

#include <QDesktopServices>
#include <QNetworkRequest>
#include <QWebFrame>
#include <QWebSecurityOrigin>
#include <QtDebug>

namespace {

QUrl originOf(const QWebSecurityOrigin &origin) {
    QUrl url;
    url.setScheme(origin.scheme());
    url.setHost(origin.host());
    if (origin.port() > 0)
        url.setPort(origin.port());
    return url;
}

// The frame that navigates is not always the one the link is in (target="_top" from a child
// frame), so the referrer, which names the page of the click, has to agree with it.
QUrl sourceOrigin(QWebFrame *frame, const QNetworkRequest &request) {
    if (!frame)
        return {};
    const QUrl origin = originOf(frame->securityOrigin());
    const QUrl referrer(QString::fromLatin1(request.rawHeader("Referer")));
    return MorvStoreLink::sameOrigin(origin, referrer) ? origin : QUrl();
}

} // namespace

MorvWebEnginePage::MorvWebEnginePage(QObject *parent) : QWebPage(parent) {
    connect(this, &QWebPage::linkHovered, this, &MorvWebEnginePage::OnLinkHovered);
}

MorvWebEnginePage::~MorvWebEnginePage() = default;

void MorvWebEnginePage::OnLinkHovered(const QString &link) {
    // Leaving a link reports an empty one.
    hoveredLink = QUrl(link, QUrl::TolerantMode);
}

QWebPage *MorvWebEnginePage::createWindow(WebWindowType type) {
    Q_UNUSED(type)
    // The hall never opens a second web view; the desktop gets web pages only.
    if (hoveredLink.scheme() == QLatin1String("http") || hoveredLink.scheme() == QLatin1String("https"))
        QDesktopServices::openUrl(hoveredLink);
    else if (!hoveredLink.isEmpty())
        qWarning().noquote() << "[Morv] new window refused:" << hoveredLink.toString();
    return nullptr;
}

bool MorvWebEnginePage::acceptNavigationRequest(QWebFrame *frame, const QNetworkRequest &request, NavigationType type) {
    if (navigationDelegate && type == NavigationTypeLinkClicked)
        return navigationDelegate->acceptNavigation(request.url(), sourceOrigin(frame, request));
    return QWebPage::acceptNavigationRequest(frame, request, type);
}
