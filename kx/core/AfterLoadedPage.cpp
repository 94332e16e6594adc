/*
 * Holds a job until a web view has painted its loaded page. The view's load and paint events set
 * flags from construction on, and whenShown() uses them to decide between running at once and
 * waiting for a paint or the timer.
 */
#include "AfterLoadedPage.h"

#include <QEvent>
#include <QWebView>

AfterLoadedPage::AfterLoadedPage(QWebView *view) : QObject(view), m_view(view) {
    m_limit.setSingleShot(true);
    m_limit.setTimerType(Qt::PreciseTimer);
    connect(&m_limit, &QTimer::timeout, this, &AfterLoadedPage::run);
    connect(view, &QWebView::loadFinished, this, &AfterLoadedPage::onLoadFinished);
    view->installEventFilter(this);
}

void AfterLoadedPage::whenShown(int limitMs, std::function<void()> job) {
    m_job = std::move(job);
    // A page shown before this call has left no event to wait for, so the flag stands in for it.
    if (m_shown || !m_painted || !m_view || !m_view->isVisible()) {
        run();
        return;
    }
    m_limit.start(limitMs);
}

void AfterLoadedPage::onLoadFinished(bool ok) {
    // Only the first load counts; later navigation in the view changes nothing.
    if (m_loaded)
        return;
    m_loaded = true;
    if (!ok) {
        m_shown = true;
        runSoon();
    }
}

bool AfterLoadedPage::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_view && event->type() == QEvent::Paint) {
        m_painted = true;
        if (m_loaded && !m_shown) {
            m_shown = true;
            runSoon();
        }
    }
    return false;
}

void AfterLoadedPage::runSoon() {
    // The page was shown before a job was given; whenShown() will see m_shown and run it directly.
    if (!m_job)
        return;
    m_limit.stop();
    // Queued: a paint's frame is flushed to the screen once the paint returns.
    QMetaObject::invokeMethod(this, &AfterLoadedPage::run, Qt::QueuedConnection);
}

void AfterLoadedPage::run() {
    // The timer and a queued call can both arrive here; the second finds no job and returns.
    if (!m_job)
        return;
    m_limit.stop();
    if (m_view)
        m_view->removeEventFilter(this);
    const std::function<void()> job = std::move(m_job);
    // A moved-from std::function has no specified content, so it is emptied explicitly. This
    // happens before the job runs, in case the job turns the event loop and run() is entered
    // again.
    m_job = nullptr;
    job();
    deleteLater();
}
