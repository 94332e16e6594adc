#pragma once
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

class QWidget;

// Runs a job once, right after the widget's first frame: at the turn of the event loop that
// follows its first paint, so that the frame is on the screen before the job takes its time.
// A widget that is not visible at the event loop's first turn gets no frame to wait for, and
// one whose frame has not come limitMs after that turn (a window the desktop maps out of sight)
// waits no longer: the job then runs at once. A child of the widget; GUI thread only.
class AfterFirstFrame : public QObject {
public:
    AfterFirstFrame(QWidget *widget, int limitMs, std::function<void()> job);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void checkFirstTurn();
    void runSoon();
    void run();

    QPointer<QWidget> m_widget;
    std::function<void()> m_job;
    QTimer m_limit;
    bool m_due = false;
};
