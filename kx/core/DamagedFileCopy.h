#pragma once
#include <QByteArray>
#include <QString>

// Keeps the content of a list file that failed to parse, so no later save can lose what it held.
namespace DamagedFileCopy {

// Writes the content under the first free name of <path><suffix>, <path><suffix>.2, ...: an
// earlier copy may hold records a later damaged file lost, so none is overwritten. Content kept
// before is not kept twice. False (and a warning) when no copy could be written.
bool keep(const QString &path, const QString &suffix, const QByteArray &content);

} // namespace DamagedFileCopy
