/*
 * Delays a job until a widget has been painted, with a timer as the fallback. The constructor
 * installs an event filter and queues a check for the first turn of the event loop; the first
 * paint or the timeout then leads to runSoon(), which queues run(). m_due lets only the first of
 * these triggers through.
 */
#include "AfterFirstFrame.h"

#include <QEvent>
#include <QWidget>

AfterFirstFrame::AfterFirstFrame(QWidget *widget, int limitMs, std::function<void()> job)
    : QObject(widget), m_widget(widget), m_job(std::move(job)) {
    m_limit.setSingleShot(true);
    m_limit.setInterval(limitMs);
    connect(&m_limit, &QTimer::timeout, this, &AfterFirstFrame::runSoon);
    widget->installEventFilter(this);
    QMetaObject::invokeMethod(this, &AfterFirstFrame::checkFirstTurn, Qt::QueuedConnection);
}

void AfterFirstFrame::checkFirstTurn() {
    // The first paint may have come before this queued check, and the job is then already on its
    // way.
    if (m_due)
        return;
    if (m_widget && m_widget->isVisible()) {
        m_limit.start();
        return;
    }
    m_due = true;
    run();
}

bool AfterFirstFrame::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_widget && event->type() == QEvent::Paint)
        runSoon();
    // The paint is only observed; true would keep it from the widget.
    return false;
}

void AfterFirstFrame::runSoon() {
    if (m_due)
        return;
    m_due = true;
    m_limit.stop();
    // Queued: a paint's frame is flushed to the screen once the paint returns.
    QMetaObject::invokeMethod(this, &AfterFirstFrame::run, Qt::QueuedConnection);
}

void AfterFirstFrame::run() {
    if (m_widget)
        m_widget->removeEventFilter(this);
    m_job();
    deleteLater();
}
