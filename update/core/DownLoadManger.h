#pragma once
#include <QtGlobal>
#include <atomic>

// The download's speed meter. The download's worker adds bytes; the owner's one-second
// timer calls OnTimer, which reports one sample. Only the two counters cross threads.
class DownLoadManger {
public:
    class DownLoadMangerEntrust {
    public:
        virtual ~DownLoadMangerEntrust() = default;
        virtual void OnDownLoadSpeed(quint64 received, quint64 total, unsigned speed, float fraction) = 0;
    };

    // received, lastReceived, speed and fraction to 0; total stays.
    void Reset();
    void SetTotal(quint64 bytes) { m_total = bytes; }
    void AddBytes(quint64 bytes) { m_received += bytes; }
    void SetEntrust(DownLoadMangerEntrust *entrust) { m_entrust = entrust; }
    // One tick: speed is the KiB received since the previous tick.
    void OnTimer();

    quint64 received() const { return m_received; }
    quint64 total() const { return m_total; }
    float fraction() const { return m_fraction; }

private:
    std::atomic<quint64> m_total{0};
    std::atomic<quint64> m_received{0};
    quint64 m_lastReceived = 0;
    unsigned m_speed = 0;
    float m_fraction = 0;
    DownLoadMangerEntrust *m_entrust = nullptr;
};
