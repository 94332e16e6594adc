/*
 * Builds the new content in a temporary file and gives it the final name with a single rename().
 * Calls go open(), write() as often as needed, then commit(); the first error stays in m_error and
 * makes later write() and commit() calls fail at once, so checking commit() covers the writes
 * before it.
 */
#include "ReplacingSaveFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

// For /tmp/a.txt the template is /tmp/.a.txt.XXXXXX: sharing the folder keeps rename() within one
// file system, which it needs.
ReplacingSaveFile::ReplacingSaveFile(const QString &path)
    : m_path(path), m_file(QFileInfo(path).absolutePath() + QStringLiteral("/.") + QFileInfo(path).fileName() +
                           QStringLiteral(".XXXXXX")) {}

bool ReplacingSaveFile::open() {
    m_error.clear();
    if (QFileInfo(m_path).fileName().isEmpty())
        return fail(QStringLiteral("%1 names no file").arg(m_path));
    if (!m_file.open())
        return fail(QStringLiteral("cannot create a file beside %1: %2").arg(m_path, m_file.errorString()));
    return true;
}

bool ReplacingSaveFile::write(const char *data, qint64 size) {
    if (!m_error.isEmpty())
        return false;
    if (!m_file.isOpen())
        return fail(QStringLiteral("%1 is not open").arg(m_path));
    if (m_file.write(data, size) != size)
        return fail(QStringLiteral("cannot write %1: %2").arg(m_path, m_file.errorString()));
    return true;
}

bool ReplacingSaveFile::commit() {
    if (!m_error.isEmpty())
        return false;
    if (!m_file.isOpen())
        return fail(QStringLiteral("%1 is not open").arg(m_path));
    // Without fsync() a crash after the rename could leave the name on content that never reached
    // the disk.
    if (!m_file.flush() || ::fsync(m_file.handle()) != 0)
        return fail(QStringLiteral("cannot write %1: %2").arg(m_path, m_file.errorString()));
    // Asked for before close(): on Linux Qt may keep the file nameless until fileName() is called.
    const QString written = m_file.fileName();
    m_file.close();
    // rename() replaces whatever has the name, a link as the link itself.
    if (std::rename(QFile::encodeName(written).constData(), QFile::encodeName(m_path).constData()) != 0)
        return fail(QStringLiteral("cannot replace %1: %2").arg(m_path, QString::fromLocal8Bit(std::strerror(errno))));
    // Up to here a failure lets QTemporaryFile delete its file.
    m_file.setAutoRemove(false);
    return true;
}

bool ReplacingSaveFile::fail(const QString &error) {
    m_error = error;
    return false;
}
