/*
 * Gathers a request's body in memory and hands it to the entrust at the end; m_tooLarge both stops
 * the transfer through IsStop and turns its result into a failure.
 */
#include "ConfigFileDownLoad.h"

void ConfigFileDownLoad::Start(const QString &url) {
    StartDownLoad(Prepare(url));
}

DownLoadRequest ConfigFileDownLoad::Prepare(const QString &url) {
    m_body.clear();
    m_tooLarge = false;
    DownLoadRequest request = MakeUpdaterRequest(url, this, false);
    request.timeoutMs = 60000;
    return request;
}

bool ConfigFileDownLoad::OnDownLoadBegin(qint64 contentLength) {
    // An announced body over the cap stops at the first read and ends as a failure.
    m_tooLarge = contentLength > MaxBodyBytes;
    return true;
}

void ConfigFileDownLoad::OnDownLoadData(bool ok, const char *data, unsigned length) {
    if (!ok || m_tooLarge)
        return;
    // Catches bodies whose length was not announced or was understated: 1048000 bytes held plus
    // 1000 new ones pass the cap of 1048576, and none of the new ones are kept.
    if (m_body.size() + qint64(length) > MaxBodyBytes) {
        m_tooLarge = true;
        return;
    }
    m_body.append(data, int(length));
}

void ConfigFileDownLoad::OnDownLoadEnd(bool ok, bool stopped) {
    if (m_entrust)
        m_entrust->OnConfigFileDownLoaded(ok && !m_tooLarge, m_body);
}
