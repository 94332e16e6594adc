#pragma once
#include <QByteArray>

// Texts from the upgrade service that become parts of paths: they are used only when valid.
namespace PathPart {
// [0-9A-Za-z._-]+ without "..".
bool isValidVersion(const QByteArray &version);
// A plain file name of the same characters, not "." and not "..".
bool isValidFileName(const QByteArray &name);
} // namespace PathPart
