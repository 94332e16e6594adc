#pragma once
#include <QUrl>
#include <QWebPage>

class MorvWebBrowserDelegate;

// The store's page: clicked links are decided by the delegate, and whatever the page wants to
// open in a new window goes to the system's browser (the last hovered link) instead.
class MorvWebEnginePage : public QWebPage {
    Q_OBJECT
public:
    explicit MorvWebEnginePage(QObject *parent = nullptr);
    ~MorvWebEnginePage() override;

    // Not owned; null lets the page decide every navigation itself.
    void setDelegate(MorvWebBrowserDelegate *delegate) { navigationDelegate = delegate; }

public slots:
    void OnLinkHovered(const QString &link);

protected:
    QWebPage *createWindow(WebWindowType type) override;
    bool acceptNavigationRequest(QWebFrame *frame, const QNetworkRequest &request, NavigationType type) override;

private:
    MorvWebBrowserDelegate *navigationDelegate = nullptr;
    QUrl hoveredLink;
};
