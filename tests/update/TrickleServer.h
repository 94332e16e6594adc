#pragma once
// A loopback HTTP server that answers every GET with a body announced by Content-Length and
// then sends it slowly: every 10 ms a hundredth of bytesPerSecond (0: nothing after the headers).
#include <QString>
#include <atomic>
#include <thread>

class TrickleServer {
public:
    TrickleServer(int bytesPerSecond, int bodySize);
    ~TrickleServer();
    bool start();
    QString url(const QString &path) const; // http://127.0.0.1:<port><path>

private:
    void serve();
    void answer(int connection);

    const int m_bytesPerSecond;
    const int m_bodySize;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
