#pragma once
#include <QString>

// Copies a resource (":/..." or a file) to filePath, replacing what was there (a link as the
// link, never its target). False when the resource is missing or the copy could not be written
// in full; the old file then stays.
bool SaveResourceToFile(const QString &filePath, const QString &resource);

// The path of an entry below a folder: one separator between them, also below the root "/".
QString PayloadTarget(const QString &base, const QString &relativeName);

// Unpacks a 7z archive below installRoot, creating the folders it needs; existing files are
// replaced. Entries must be plain folders and files whose names stay inside installRoot: an
// absolute name, a ".." step, a link or a device ends the extraction before anything is
// written for it. Nothing is written through a symbolic link already below installRoot: a
// link on an entry's way is replaced by the entry's folder or file, its target left alone. True only when every entry
// was unpacked and written; on failure the files already written stay and *error says what went wrong.
bool ExtractPayload(const QString &archivePath, const QString &installRoot, QString *error = nullptr);
