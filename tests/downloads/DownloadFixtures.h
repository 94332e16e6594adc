#pragma once
// Files served by the local service and what the downloads tests compare them with.
#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace DownloadFixtures {

// Writes `size` bytes of a pseudo-random stream chosen by `seed` (so a shifted or
// repeated part never compares equal).
bool writeFile(const QString &path, qint64 size, quint32 seed = 1);
// Byte for byte.
bool sameContent(const QString &a, const QString &b);
QByteArray readAll(const QString &path);
// A header of a logged request, by name in any case; empty when absent.
QString requestHeader(const QJsonObject &request, const QString &name);

} // namespace DownloadFixtures
