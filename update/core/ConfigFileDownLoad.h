#pragma once
#include "AutoDownLoad.h"

#include <QByteArray>

// Collects a short answer body in memory (the upgrade check). Bodies over MaxBodyBytes are
// cut off and reported as a failed request.
class ConfigFileDownLoad : public AutoDownLoad::DownLoadEntrust {
public:
    class ConfigFileDownLoadEntrust {
    public:
        virtual ~ConfigFileDownLoadEntrust() = default;
        // On the request's worker thread.
        virtual void OnConfigFileDownLoaded(bool ok, const QByteArray &body) = 0;
    };

    static constexpr int MaxBodyBytes = 1 << 20;

    void SetEntrust(ConfigFileDownLoadEntrust *entrust) { m_entrust = entrust; }
    // Starts a fresh request on a worker thread; the body of an earlier one is dropped.
    void Start(const QString &url);
    // The same request, for a caller that runs AutoDownLoad on a thread of its own.
    DownLoadRequest Prepare(const QString &url);

    bool OnDownLoadBegin(qint64 contentLength) override;
    void OnDownLoadData(bool ok, const char *data, unsigned length) override;
    void OnDownLoadEnd(bool ok, bool stopped) override;
    bool IsStop() override { return m_tooLarge; }
    unsigned GetSleepTime() override { return 0; }
    bool IsSleep() override { return false; }

private:
    QByteArray m_body;
    bool m_tooLarge = false;
    ConfigFileDownLoadEntrust *m_entrust = nullptr;
};
