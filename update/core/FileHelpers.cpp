#include "FileHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>

bool FileHelpers::FileExists(const QString &path) {
    const QFileInfo info(path);
    // The listing compares names exactly, whatever the file system's case rules are.
    return info.exists() && !info.isDir() &&
           QDir(info.path()).entryList(QDir::Files | QDir::System | QDir::Hidden).contains(info.fileName());
}

bool FileHelpers::MoveFileTo(const QString &from, const QString &to) {
    if (QFileInfo(to).isDir())
        return false;
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (errno != EXDEV)
        return false;
    // Another file system: copy beside the target, then rename into place.
    const QString partial = to + QStringLiteral(".part");
    QFile::remove(partial);
    if (!QFile::copy(from, partial))
        return false;
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(to).constData()) != 0) {
        QFile::remove(partial);
        return false;
    }
    return QFile::remove(from);
}

bool FileHelpers::CreateFolder(const QString &path) {
    return QDir().mkpath(path);
}

bool FileHelpers::RemoveFolderTree(const QString &path) {
    const QFileInfo info(path);
    if (info.isSymLink())
        return QFile::remove(path);
    if (!info.isDir())
        return false;
    // QDir::removeRecursively removes links inside the tree without following them.
    return QDir(path).removeRecursively();
}

bool FileHelpers::WriteBytesFile(const QString &path, const QByteArray &bytes) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}
