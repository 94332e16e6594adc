#pragma once
#include <QByteArray>
#include <QSize>
#include <QString>

namespace win {

// MAC of the first non-loopback interface that has an address; 6 bytes, empty when none.
QByteArray macAddress();
// Primary screen size when the process runs a GUI application; 0x0 without one.
QSize screenSize();
// Windows language id from the locale (zh_CN 2052, en_US 1033, ...).
quint16 languageId();
// The same for a locale name such as "zh_CN", "zh_CN.UTF-8" or "de"; 1033 for unknown ones.
quint16 languageIdFor(const QString &localeName);
// e.g. "Debian GNU/Linux 12 (bookworm)".
QString osName();
// The file version stamped into an executable or library of this project, "1.0.691";
// empty when the file carries none or cannot be read.
QString fileVersion(const QString &path);

} // namespace win
