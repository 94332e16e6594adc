#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

// Works through a range of indices a slice at a time, a few slices per turn of the event loop,
// so that the GUI thread answers between them however long the range is. The first slices run
// inside start(): a short range is done when start() returns. GUI thread only.
class SlicedPass : public QObject {
public:
    // step(begin, end): the work on [begin, end). done: once every index had its step.
    using Step = std::function<void(int begin, int end)>;

    explicit SlicedPass(QObject *parent = nullptr);

    // Drops a pass under way (its done is not called) and starts this one.
    void start(int count, Step step, std::function<void()> done);
    void cancel();
    bool isRunning() const { return m_step != nullptr; }

private:
    void runSlices();

    Step m_step;
    std::function<void()> m_done;
    int m_next = 0;
    int m_count = 0;
    int m_generation = 0; // a new pass or a cancel ends the slices of the one before
    QTimer m_nextTurn;
};
