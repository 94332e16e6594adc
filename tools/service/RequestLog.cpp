/*
 * Writes each request as one compact JSON line to a file opened for appending. The constructor
 * leaves any open error for the owner to read, and append() does nothing unless the file is open.
 */
#include "RequestLog.h"

#include <QJsonDocument>
#include <QJsonObject>

RequestLog::RequestLog(const QString &path) : m_file(path) {
    if (path.isEmpty())
        return;
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append))
        m_error = QStringLiteral("cannot open request log %1: %2").arg(path, m_file.errorString());
}

namespace {

// httplib files the connection's addresses among the request headers; the client sent none of them.
bool isServerAdded(const std::string &name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

} // namespace

std::string RequestLog::rawQuery(const httplib::Request &request) {
    // Works on the undecoded target: "/a?x=%20" gives "x=%20", and a target without a question
    // mark gives an empty string.
    const auto mark = request.target.find('?');
    return mark == std::string::npos ? std::string() : request.target.substr(mark + 1);
}

void RequestLog::append(const httplib::Request &request) {
    if (!m_file.isOpen())
        return;
    QJsonObject headers;
    for (const auto &header : request.headers) {
        if (isServerAdded(header.first))
            continue;
        const QString name = QString::fromStdString(header.first);
        const QString value = QString::fromStdString(header.second);
        // Repeated headers mean the same as one with the values joined.
        const QString previous = headers.value(name).toString();
        // Two headers with values "a" and "b" under one name are logged as "a, b"; a plain insert
        // would keep only the last.
        headers.insert(name, previous.isEmpty() ? value : previous + QStringLiteral(", ") + value);
    }
    QJsonObject entry;
    entry.insert(QStringLiteral("method"), QString::fromStdString(request.method));
    entry.insert(QStringLiteral("path"), QString::fromStdString(request.path));
    entry.insert(QStringLiteral("query"), QString::fromStdString(rawQuery(request)));
    entry.insert(QStringLiteral("headers"), headers);
    const QByteArray line = QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n';

    // The line is built before locking; the lock covers write and flush together, so lines from
    // different workers cannot interleave. A failed write only warns.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_file.write(line) != line.size() || !m_file.flush())
        qWarning("request log: %s", qPrintable(m_file.errorString()));
}
