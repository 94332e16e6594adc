#pragma once
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

class QWebView;

// Runs a job once, right after a web view has shown the page it loads: at the turn of the event
// loop that follows the view's first paint once the load has ended, so that the page is on the
// screen before the job takes its time. Watches the view from its creation, the job waits from
// whenShown() on. It runs at once when the view is not visible, has not painted at all (a window
// the desktop maps out of sight), or its load failed (nothing more to show); and limitMs after
// whenShown() when the page is that slow. A child of the view; GUI thread only.
class AfterLoadedPage : public QObject {
public:
    explicit AfterLoadedPage(QWebView *view);

    void whenShown(int limitMs, std::function<void()> job);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onLoadFinished(bool ok);
    void runSoon();
    void run();

    QPointer<QWebView> m_view;
    std::function<void()> m_job;
    QTimer m_limit;
    bool m_painted = false;
    bool m_loaded = false;
    bool m_shown = false;
};
