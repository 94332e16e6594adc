#pragma once
#include <QString>
#include <QWebView>

// The browser pane of the upgrade-available screen: it navigates only while navigation is
// switched on, swallows the script errors of every page, and tells its owner each loaded
// document's HTML and whether it is the upgrade description page. Only http and https
// addresses are loaded, and links open in the desktop's browser.
class CHtmlBrower : public QWebView {
    Q_OBJECT
public:
    class CHtmlBrowerHelp {
    public:
        virtual ~CHtmlBrowerHelp() = default;
        virtual void documentLoaded(const QString &html, bool isDescription) = 0;
    };

    // plainView: no border, no scroll bars.
    CHtmlBrower(bool plainView, CHtmlBrowerHelp *help, QWidget *parent = nullptr);

    // Stores the address and loads it while navigation is on.
    void setAddress(const QString &address);
    // Off forgets the stored address; on loads it. Answers the new state.
    bool setNavigate(bool on);
    QString address() const { return m_address; }
    // Addresses that may be loaded or opened: http and https.
    static bool isWebAddress(const QUrl &url);

private:
    void go();
    void onLoadFinished(bool ok);
    void exposeExternal();
    void openLink(const QUrl &url);

    bool m_navigate = false;
    QString m_address;
    bool m_plainView;
    CHtmlBrowerHelp *m_help;
    QObject *m_external; // window.external of the pages
};
