/*
 * Runs the kx-service program for a test, steers it through HTTP requests under /__control and
 * reads back what it was asked for. start() has to succeed first, because the address used by the
 * other calls is built from the port it learns. The request log is a file shared with the child
 * process: the service appends one JSON object a line, requests() parses the complete lines and
 * clearLog() empties it.
 */
#include "TestEnvironment.h"

#include "TestHttp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QUrl>

namespace {
// A limit only: start() returns as soon as the service reports its port.
constexpr int kStartTimeoutMs = 60000;
} // namespace

// An empty root becomes a folder inside the temporary directory. An empty deploymentIni falls back
// to KX_DEPLOYMENT_INI; if that is unset too, start() passes no --deployment.
LocalService::LocalService(const QString &root, const QString &deploymentIni, const QStringList &options)
    : m_root(root.isEmpty() ? m_tmp.filePath(QStringLiteral("files")) : root),
      m_logPath(m_tmp.filePath(QStringLiteral("requests.jsonl"))),
      m_deploymentIni(deploymentIni.isEmpty() ? QFile::decodeName(qgetenv("KX_DEPLOYMENT_INI")) : deploymentIni),
      m_options(options) {
    QDir().mkpath(m_root);
}

// Asks the service to end, and kills it if it has not done so within 5 seconds. The wait after
// kill() lets QProcess collect the ended child before it is destroyed.
LocalService::~LocalService() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool LocalService::start() {
    // Port 0 lets the system choose a free port, so services of tests running side by side do not
    // collide.
    QStringList arguments{QStringLiteral("--port"), QStringLiteral("0"),
                          QStringLiteral("--root"), m_root,
                          QStringLiteral("--log"),  m_logPath};
    if (!m_deploymentIni.isEmpty())
        arguments << QStringLiteral("--deployment") << m_deploymentIni;
    arguments << m_options;
    // Errors go straight to the test's own output, while standard output stays readable for the
    // port line.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(KX_PROGRAM_DIR "/kx-service"), arguments);
    if (!m_process.waitForStarted(kStartTimeoutMs)) {
        qWarning("LocalService: cannot start kx-service: %s", qPrintable(m_process.errorString()));
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kStartTimeoutMs) {
        while (m_process.canReadLine()) {
            const QByteArray line = m_process.readLine().trimmed();
            // For "port 40123" the number starts at index 5. Text that is no number gives 0, and
            // start() then reports failure.
            if (line.startsWith("port ")) {
                m_port = line.mid(5).toInt();
                return m_port > 0;
            }
        }
        if (m_process.state() == QProcess::NotRunning)
            break;
        m_process.waitForReadyRead(200);
    }
    qWarning("LocalService: kx-service did not report its port (exit code %d)", m_process.exitCode());
    return false;
}

QString LocalService::host() const {
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

QVector<QJsonObject> LocalService::requests() const {
    QVector<QJsonObject> result;
    QFile file(m_logPath);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    const QList<QByteArray> lines = file.readAll().split('\n');
    // The last piece is either empty or a line still being written.
    for (int i = 0; i + 1 < lines.size(); ++i) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(lines.at(i), &error);
        if (document.isObject())
            result << document.object();
        else
            qWarning("LocalService: bad request log line %d: %s", i + 1, qPrintable(error.errorString()));
    }
    return result;
}

QVector<QJsonObject> LocalService::requestsTo(const QString &path) const {
    QVector<QJsonObject> result;
    for (const QJsonObject &request : requests()) {
        if (request.value(QStringLiteral("path")).toString() == path)
            result << request;
    }
    return result;
}

void LocalService::clearLog() {
    // The service appends (O_APPEND), so its next line lands at the new end.
    QFile::resize(m_logPath, 0);
}

bool LocalService::setFault(const QString &path, const Fault &fault) {
    QByteArray query = "path=" + QUrl::toPercentEncoding(path);
    // Zero stands for "not set" in status and delayMs, but truncateAfter, stallAfter and padTo use
    // negative values for that, because 0 is a meaningful number of bytes there.
    if (fault.status > 0)
        query += "&status=" + QByteArray::number(fault.status);
    if (fault.truncateAfter >= 0)
        query += "&truncate=" + QByteArray::number(fault.truncateAfter);
    if (fault.delayMs > 0)
        query += "&delay=" + QByteArray::number(fault.delayMs);
    if (fault.drop)
        query += "&drop=1";
    if (fault.stallAfter >= 0)
        query += "&stall=" + QByteArray::number(fault.stallAfter);
    query += "&count=" + QByteArray::number(fault.count);
    if (fault.padTo >= 0)
        query += "&pad=" + QByteArray::number(fault.padTo);
    if (fault.chunked)
        query += "&chunked=1";
    if (fault.gzip)
        query += "&gzip=1";
    // Both values go in with one arg() call, so a code such as the %2F of an encoded slash is not
    // mistaken for a place marker.
    const TestHttpReply reply =
        TestHttp::get(QStringLiteral("http://%1/__control/fault?%2").arg(host(), QString::fromLatin1(query)));
    if (reply.status != 200)
        qWarning("LocalService: fault for %s refused: %d %s", qPrintable(path), reply.status, qPrintable(reply.error));
    return reply.status == 200;
}

bool LocalService::clearFaults() {
    return TestHttp::get(QStringLiteral("http://%1/__control/clear").arg(host())).status == 200;
}
