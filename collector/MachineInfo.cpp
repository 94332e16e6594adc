/*
 * Turns raw system values into the short texts kept in MachineInfo. gatherMachineInfo queries the
 * system and passes the results through the formatters; sessionIdText stands apart and gets its
 * start time and address from the caller.
 */
#include "MachineInfo.h"

#include "CollectorText.h"

#include <win/SystemInfo.h>

#include <QSize>
#include <QString>

#include <cstdio>

std::string macText(const QByteArray &address) {
    // Fewer than six bytes give an empty text; bytes after the sixth are ignored.
    if (address.size() < 6)
        return {};
    char text[32];
    const auto *b = reinterpret_cast<const unsigned char *>(address.constData());
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
    return text;
}

std::string languageText(quint16 languageId) {
    switch (languageId) {
    case 2052:
        return "zh-cn";
    case 1028:
    case 3076:
        return "tw-cn";
    case 1033:
        return "English";
    // An unlisted id is reported as its decimal number, so 1031 gives "1031".
    default:
        return std::to_string(languageId);
    }
}

std::string osText(const QString &osName) {
    const QString name = osName.isEmpty() ? QStringLiteral("未知的系统") : osName;
    return limitedText(name.toLocal8Bit().constData(), 31);
}

std::string sessionIdText(qint64 startTime, const std::string &mac) {
    // The service keys sessions on the 32-bit start time.
    return limitedText(std::to_string(static_cast<qint32>(startTime)) + "-" + mac, 31);
}

MachineInfo gatherMachineInfo() {
    MachineInfo info;
    info.mac = macText(win::macAddress());
    info.os = osText(win::osName());
    const QSize screen = win::screenSize();
    info.sr = limitedText(std::to_string(screen.width()) + "x" + std::to_string(screen.height()), 15);
    info.ln = languageText(win::languageId());
    return info;
}
