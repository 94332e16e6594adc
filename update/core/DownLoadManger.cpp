/*
 * Turns a running byte count into one progress sample per tick.
 */
#include "DownLoadManger.h"

void DownLoadManger::Reset() {
    m_received = 0;
    m_lastReceived = 0;
    m_speed = 0;
    m_fraction = 0;
}

void DownLoadManger::OnTimer() {
    // Read once, so that speed, fraction and the next tick's base agree while the worker keeps
    // adding.
    const quint64 received = m_received;
    const quint64 total = m_total;
    m_speed = unsigned((received - m_lastReceived) >> 10);
    if (total != 0)
        m_fraction = float(double(received) / double(total));
    m_lastReceived = received;
    if (m_entrust)
        m_entrust->OnDownLoadSpeed(received, total, m_speed, m_fraction);
}
