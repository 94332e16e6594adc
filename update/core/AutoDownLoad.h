#pragma once
#include <QByteArray>
#include <QString>
#include <QtGlobal>

struct DownLoadRequest;
class StallWatch;

// One HTTP/1.0 GET on a worker thread of its own; the body reaches the receiver piece by
// piece, on that thread. The receiver must outlive the request: it is called until
// OnDownLoadEnd returns, or until OnDownLoadBegin answers false.
class AutoDownLoad {
public:
    // The six-operation receiver.
    class DownLoadEntrust {
    public:
        virtual ~DownLoadEntrust() = default;
        // The answer has begun; false abandons the request (no further call).
        virtual bool OnDownLoadBegin(qint64 contentLength) = 0;
        // One read; length 0 marks the end of the body (ok false: the transfer broke).
        virtual void OnDownLoadData(bool ok, const char *data, unsigned length) = 0;
        // The request is over: ok is the result of the last read, stopped the answer of IsStop.
        virtual void OnDownLoadEnd(bool ok, bool stopped) = 0;
        virtual bool IsStop() = 0;
        virtual unsigned GetSleepTime() = 0;
        virtual bool IsSleep() = 0;
    };

    explicit AutoDownLoad(const DownLoadRequest &request);
    virtual ~AutoDownLoad() = default;

    // The whole request, blocking; StartDownLoad runs it on a detached thread.
    void Run();

    // Host ("host" or "host:port") and object ("path?query", without the leading slash) of an
    // address: the text after the first "http://" up to the first "/" that follows it.
    static bool SplitUrl(const QString &url, QString *host, QString *object);

private:
    bool readChunk(const char *data, size_t size);
    bool deliverBuffer();
    void sleepIfAsked();

    QString m_agent;
    QString m_url;
    QString m_headers;
    DownLoadEntrust *m_entrust = nullptr;
    int m_readSize = 10000;
    bool m_queryContentLength = false;
    int m_timeoutMs = 0;
    int m_stallTimeoutMs = 0;
    StallWatch *m_watch = nullptr;
    qint64 m_contentLength = 0;
    bool m_begun = false;
    bool m_abandoned = false;
    bool m_stopped = false;
    QByteArray m_buffer;
};

// What a caller hands to StartDownLoad; each worker takes its own copy.
struct DownLoadRequest {
    QString agent;                                    // User-Agent
    QString url;                                      // "http://host[:port]/object?query"
    AutoDownLoad::DownLoadEntrust *entrust = nullptr; // not owned; null: nothing is sent
    int readSize = 10000;                             // most bytes handed over per read
    QString headers;                                  // extra header lines separated by CR LF
    bool queryContentLength = false;                  // true: the answer must carry Content-Length
    int timeoutMs = 0;                                // whole request; 0: no limit
    int stallTimeoutMs = 0;                           // a read not filled within this fails it; 0: no limit
};

// What Update's receivers send: agent "pp", reads of 10000 bytes, no extra headers.
DownLoadRequest MakeUpdaterRequest(const QString &url, AutoDownLoad::DownLoadEntrust *entrust, bool queryContentLength);

// Starts the request's worker thread and returns at once; nobody waits for the thread.
void StartDownLoad(DownLoadRequest request);
