#pragma once
#include <QByteArray>
#include <QWebView>

class MorvWebBrowserDelegate;
class QUrl;

// The store's web view in the hall's right-hand column. It never shows a context menu.
class MorvWebEngineView : public QWebView {
public:
    explicit MorvWebEngineView(QWidget *parent = nullptr);
    ~MorvWebEngineView() override;

    // The store column of window: a view below the store bar showing a MorvWebEnginePage whose
    // clicked links go to delegate, with its own network access manager (kept for the life of
    // the process) whose jar holds the session cookie KX_SOURCE=channelSource for the home
    // page's host. Loads the home page and shows the view.
    static MorvWebEngineView *createStore(QWidget *window, MorvWebBrowserDelegate *delegate, const QUrl &homePage,
                                          const QByteArray &channelSource);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
};
