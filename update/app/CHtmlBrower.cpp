/*
 * Loads pages for the dialog that owns it and reports each finished one back. setAddress and
 * setNavigate both lead to go(), the one place that calls load, and isWebAddress filters there as
 * well as for clicked links. The constructor connects the page's signals: a cleared script object
 * leads to exposeExternal before the page's own scripts run, and the end of a load leads to
 * onLoadFinished, which hands the HTML to the help object if there is one.
 */
#include "CHtmlBrower.h"

#include <win/Shell.h>

#include <QMessageBox>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>

namespace {

// window.external as the page sees it.
class BrowserExternal : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void SayHello(int, int) { QMessageBox::information(nullptr, QString(), QStringLiteral("hello!")); }
};

// An onerror handler that returns true marks the error as handled, so the engine does not report
// it further.
const QString SwallowScriptErrors = QStringLiteral("function fnOnError(){return true;}window.onerror=fnOnError;");
const QString DescriptionMark = QStringLiteral("升级包详细介绍");

} // namespace

CHtmlBrower::CHtmlBrower(bool plainView, CHtmlBrowerHelp *help, QWidget *parent)
    : QWebView(parent), m_plainView(plainView), m_help(help), m_external(new BrowserExternal(this)) {
    settings()->setAttribute(QWebSettings::PluginsEnabled, false);
    settings()->setAttribute(QWebSettings::JavascriptCanOpenWindows, false);
    if (m_plainView) {
        page()->mainFrame()->setScrollBarPolicy(Qt::Horizontal, Qt::ScrollBarAlwaysOff);
        page()->mainFrame()->setScrollBarPolicy(Qt::Vertical, Qt::ScrollBarAlwaysOff);
    }
    // Without delegation the view would follow links itself and linkClicked would not be emitted.
    page()->setLinkDelegationPolicy(QWebPage::DelegateAllLinks);
    connect(page(), &QWebPage::linkClicked, this, &CHtmlBrower::openLink);
    connect(page()->mainFrame(), &QWebFrame::javaScriptWindowObjectCleared, this, &CHtmlBrower::exposeExternal);
    connect(this, &QWebView::loadFinished, this, &CHtmlBrower::onLoadFinished);
}

bool CHtmlBrower::isWebAddress(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

void CHtmlBrower::setAddress(const QString &address) {
    m_address = address;
    if (m_navigate)
        go();
}

bool CHtmlBrower::setNavigate(bool on) {
    if (on == m_navigate)
        return m_navigate;
    m_navigate = on;
    if (!on)
        m_address.clear();
    else if (!m_address.isEmpty())
        go();
    return m_navigate;
}

void CHtmlBrower::go() {
    // The address comes from the upgrade service: a local file or another scheme is not shown.
    const QUrl url(m_address);
    if (isWebAddress(url))
        load(url);
}

void CHtmlBrower::exposeExternal() {
    // Each new document gets the object, and its script errors are swallowed from the start.
    QWebFrame *frame = page()->mainFrame();
    frame->addToJavaScriptWindowObject(QStringLiteral("external"), m_external);
    frame->evaluateJavaScript(SwallowScriptErrors);
}

void CHtmlBrower::onLoadFinished(bool) {
    QWebFrame *frame = page()->mainFrame();
    // Installed a second time because the page's own scripts may have replaced window.onerror
    // during the load.
    frame->evaluateJavaScript(SwallowScriptErrors);
    const QWebElement document = frame->documentElement();
    if (document.isNull() || !m_help)
        return;
    const QString html = document.toInnerXml();
    m_help->documentLoaded(html, html.indexOf(DescriptionMark) > 0);
}

void CHtmlBrower::openLink(const QUrl &url) {
    if (isWebAddress(url))
        win::openDocument(url.toString());
}

#include "CHtmlBrower.moc"
