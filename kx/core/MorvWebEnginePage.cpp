#include "MorvWebEnginePage.h"

#include "MorvWebBrowserDelegate.h"

#include <QDesktopServices>
#include <QNetworkRequest>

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
    // The hall never opens a second web view.
    if (!hoveredLink.isEmpty())
        QDesktopServices::openUrl(hoveredLink);
    return nullptr;
}

bool MorvWebEnginePage::acceptNavigationRequest(QWebFrame *frame, const QNetworkRequest &request, NavigationType type) {
    if (navigationDelegate && type == NavigationTypeLinkClicked)
        return navigationDelegate->acceptNavigation(request.url());
    return QWebPage::acceptNavigationRequest(frame, request, type);
}
