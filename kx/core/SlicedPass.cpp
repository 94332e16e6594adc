#include "SlicedPass.h"

namespace {
// A slice is small enough to be done well within a frame; a turn takes slices for this long.
constexpr int kSliceSize = 64;
constexpr int kTurnBudgetMs = 20;
} // namespace

SlicedPass::SlicedPass(QObject *parent) : QObject(parent) {
    m_nextTurn.setSingleShot(true);
    m_nextTurn.setInterval(0);
    connect(&m_nextTurn, &QTimer::timeout, this, &SlicedPass::runSlices);
}

void SlicedPass::start(int count, Step step, std::function<void()> done) {
    cancel();
    m_step = std::move(step);
    m_done = std::move(done);
    m_next = 0;
    m_count = count;
    runSlices();
}

void SlicedPass::cancel() {
    ++m_generation;
    m_nextTurn.stop();
    m_step = nullptr;
    m_done = nullptr;
}

void SlicedPass::runSlices() {
    QElapsedTimer turn;
    turn.start();
    const int generation = m_generation;
    while (m_step && m_next < m_count) {
        const int begin = m_next;
        m_next = qMin(m_count, begin + kSliceSize);
        // A copy: the step may cancel this pass or start another one in its place.
        const Step step = m_step;
        step(begin, m_next);
        if (generation != m_generation)
            return; // the new pass runs on its own
        if (turn.elapsed() >= kTurnBudgetMs)
            break;
    }
    if (!m_step)
        return;
    if (m_next < m_count) {
        m_nextTurn.start();
        return;
    }
    const std::function<void()> done = std::move(m_done);
    m_step = nullptr;
    m_done = nullptr;
    if (done)
        done();
}
