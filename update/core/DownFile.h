#pragma once
#include "AutoDownLoad.h"
#include "DownLoadManger.h"

#include <QByteArray>
#include <QString>
#include <memory>

class QFile;

// Downloads the upgrade package into a file. The file appears at its path only when the
// whole body arrived and was written; every started download reports its end once.
class DownFile : public AutoDownLoad::DownLoadEntrust, public DownLoadManger::DownLoadMangerEntrust {
public:
    class DownFileEntrust {
    public:
        virtual ~DownFileEntrust() = default;
        // On the download's worker thread. ok: the body arrived whole and is on disk.
        virtual void OnDownFileEnd(bool ok) = 0;
        // On the thread that drives the meter's OnTimer.
        virtual void OnDownFileProgress(quint64 received, quint64 total, unsigned speed, float fraction) = 0;
    };

    // A download whose reads stay unfilled this long fails like a broken one.
    static constexpr int DefaultStallTimeoutMs = 60000;

    explicit DownFile(DownFileEntrust *entrust = nullptr, int stallTimeoutMs = DefaultStallTimeoutMs);
    ~DownFile() override;

    void SetEntrust(DownFileEntrust *entrust) { m_entrust = entrust; }
    DownLoadManger &manger() { return m_manger; }
    // Starts the download afresh from byte 0 and returns at once.
    void Start(const QString &url, const QString &path, const QString &headers = {});
    QString lastError() const { return m_error; }

    bool OnDownLoadBegin(qint64 contentLength) override;
    void OnDownLoadData(bool ok, const char *data, unsigned length) override;
    void OnDownLoadEnd(bool ok, bool stopped) override;
    bool IsStop() override { return false; }
    unsigned GetSleepTime() override { return 0; }
    bool IsSleep() override { return false; }

    void OnDownLoadSpeed(quint64 received, quint64 total, unsigned speed, float fraction) override;

private:
    // Reads are gathered into large writes.
    static constexpr int WriteBatchBytes = 1 << 20;
    void writePending();

    DownLoadManger m_manger;
    DownFileEntrust *m_entrust = nullptr;
    int m_stallTimeoutMs = DefaultStallTimeoutMs;
    std::unique_ptr<QFile> m_file;
    QByteArray m_pending;
    bool m_writeFailed = false;
    QString m_url;
    QString m_path;
    QString m_error;
};
