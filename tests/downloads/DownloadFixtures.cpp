/*
 * Makes the files that the download tests serve and compares what arrived with them. Content
 * follows from size and seed alone, so a test can write a second file with the same arguments as
 * its reference.
 */
#include "DownloadFixtures.h"

#include <QFile>
#include <QSaveFile>

namespace DownloadFixtures {

bool writeFile(const QString &path, qint64 size, quint32 seed) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    // The + 1 keeps seed 0 from giving state 0, which the xor shifts below could not leave.
    quint64 state = 0x9E3779B97F4A7C15ULL * (seed + 1);
    for (qint64 written = 0; written < size;) {
        const int bytes = int(qMin<qint64>(chunk.size(), size - written));
        for (int i = 0; i < bytes; i += 8) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            const quint64 word = state;
            // The last word is cut to what remains: 77 bytes are nine full words and 5 bytes of a
            // tenth.
            memcpy(chunk.data() + i, &word, size_t(qMin(8, bytes - i)));
        }
        if (file.write(chunk.constData(), bytes) != bytes)
            return false;
        written += bytes;
    }
    // QSaveFile puts the content at path only here; the early returns leave an older file there
    // untouched.
    return file.commit();
}

bool sameContent(const QString &a, const QString &b) {
    QFile first(a);
    QFile second(b);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly) || first.size() != second.size())
        return false;
    while (!first.atEnd()) {
        if (first.read(1 << 20) != second.read(1 << 20))
            return false;
    }
    return true;
}

QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString requestHeader(const QJsonObject &request, const QString &name) {
    const QJsonObject headers = request.value(QStringLiteral("headers")).toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value().toString();
    }
    return {};
}

} // namespace DownloadFixtures
