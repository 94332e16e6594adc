#pragma once
#include <QByteArray>
#include <QString>

// Small file operations of an update. Failures come back as false.
namespace FileHelpers {
// An entry of exactly that name (case included) that is not a folder.
bool FileExists(const QString &path);
// Rename, or copy and delete across file systems; an existing target is replaced.
bool MoveFileTo(const QString &from, const QString &to);
bool CreateFolder(const QString &path);
// Deletes the folder tree in-process. Symbolic links are removed, never followed.
bool RemoveFolderTree(const QString &path);
// Writes the whole file atomically.
bool WriteBytesFile(const QString &path, const QByteArray &bytes);
} // namespace FileHelpers
