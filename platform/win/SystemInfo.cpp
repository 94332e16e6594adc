/*
 * Answers questions about the host in the form a Windows program expects them: hardware address,
 * screen size, numeric language id, system name and the version stamped into a binary. The
 * functions keep no changing state and stand apart from each other, except that languageId() feeds
 * the system locale's name to languageIdFor(). Failure shows in the return value, as an empty
 * value, a 0x0 size or the fallback id 1033.
 */
#include "SystemInfo.h"

#include "FileVersionStamp.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QLocale>
#include <QNetworkInterface>
#include <QScreen>
#include <QSysInfo>

#include <algorithm>
#include <cstring>

namespace win {

QByteArray macAddress() {
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        if (iface.flags().testFlag(QNetworkInterface::IsLoopBack) || iface.addressEntries().isEmpty())
            continue;
        // "00:1a:2b:3c:4d:5e" loses its colons and becomes six raw bytes. The size test below
        // drops interfaces without a hardware address and those with a longer one; the zero test
        // drops virtual ones that report no real address.
        const QByteArray mac = QByteArray::fromHex(iface.hardwareAddress().remove(QLatin1Char(':')).toLatin1());
        if (mac.size() == 6 && mac != QByteArray(6, '\0'))
            return mac;
    }
    return {};
}

QSize screenSize() {
    // Only a GUI application has a connection to the display.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return QSize(0, 0);
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->size() : QSize(0, 0);
}

quint16 languageIdFor(const QString &localeName) {
    static const QHash<QString, quint16> byLocale{
        {QStringLiteral("zh_CN"), 2052}, {QStringLiteral("zh_TW"), 1028}, {QStringLiteral("zh_HK"), 3076},
        {QStringLiteral("zh_SG"), 4100}, {QStringLiteral("zh_MO"), 5124}, {QStringLiteral("en_US"), 1033},
        {QStringLiteral("en_GB"), 2057}, {QStringLiteral("en_AU"), 3081}, {QStringLiteral("en_CA"), 4105},
        {QStringLiteral("ja_JP"), 1041}, {QStringLiteral("ko_KR"), 1042}, {QStringLiteral("de_DE"), 1031},
        {QStringLiteral("fr_FR"), 1036}, {QStringLiteral("es_ES"), 3082}, {QStringLiteral("it_IT"), 1040},
        {QStringLiteral("ru_RU"), 1049}, {QStringLiteral("pt_BR"), 1046}, {QStringLiteral("pt_PT"), 2070},
        {QStringLiteral("nl_NL"), 1043}, {QStringLiteral("pl_PL"), 1045}, {QStringLiteral("tr_TR"), 1055},
        {QStringLiteral("th_TH"), 1054}, {QStringLiteral("vi_VN"), 1066}, {QStringLiteral("ar_SA"), 1025},
    };
    // A language alone takes its main country.
    static const QHash<QString, quint16> byLanguage{
        {QStringLiteral("zh"), 2052}, {QStringLiteral("en"), 1033}, {QStringLiteral("ja"), 1041},
        {QStringLiteral("ko"), 1042}, {QStringLiteral("de"), 1031}, {QStringLiteral("fr"), 1036},
        {QStringLiteral("es"), 3082}, {QStringLiteral("it"), 1040}, {QStringLiteral("ru"), 1049},
        {QStringLiteral("pt"), 2070}, {QStringLiteral("nl"), 1043}, {QStringLiteral("pl"), 1045},
        {QStringLiteral("tr"), 1055}, {QStringLiteral("th"), 1054}, {QStringLiteral("vi"), 1066},
        {QStringLiteral("ar"), 1025},
    };
    // Brings the spellings to the form of the table keys: "zh_CN.UTF-8" becomes "zh_CN",
    // "de_DE@euro" becomes "de_DE" and "pt-BR" becomes "pt_BR".
    QString name = localeName.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    name.replace(QLatin1Char('-'), QLatin1Char('_'));
    const auto exact = byLocale.constFind(name);
    if (exact != byLocale.constEnd())
        return *exact;
    // "de_AT" has no entry of its own, so its part before the underscore, "de", gives 1031. "C" is
    // in neither table and gives 1033.
    return byLanguage.value(name.section(QLatin1Char('_'), 0, 0).toLower(), 1033);
}

quint16 languageId() {
    return languageIdFor(QLocale::system().name());
}

QString osName() {
    // Reads PRETTY_NAME of /etc/os-release.
    return QSysInfo::prettyProductName();
}

QString fileVersion(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() == 0)
        return {};
    // The mapping lives only as long as f, so the version is copied out before returning.
    const uchar *data = f.map(0, f.size());
    if (!data)
        return {};
    const char *begin = reinterpret_cast<const char *>(data);
    const char *end = begin + f.size();
    const char marker[] = KX_FILE_VERSION_MARKER;
    const size_t markerSize = sizeof(marker) - 1;
    // The marker text also sits alone in every binary that reads versions (this function's
    // own literal); only an occurrence followed by a version counts.
    for (const char *at = begin; at < end;) {
        const char *hit = std::search(at, end, marker, marker + markerSize);
        if (hit == end)
            break;
        const char *text = hit + markerSize;
        // The search for the terminator is bounded, so a marker followed by other data costs
        // little and cannot run past the mapping.
        const char *stop = std::find(text, std::min(end, text + 64), '\0');
        const QByteArray version(text, int(stop - text));
        // The marker followed by "1.0.691" and a NUL passes. A bare literal gives an empty version
        // and fails, as does text with a letter in it. stop < end has to come first, because end
        // itself must not be read.
        const bool wellFormed =
            stop < end && *stop == '\0' && !version.isEmpty() &&
            std::all_of(version.begin(), version.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
        if (wellFormed)
            return QString::fromLatin1(version);
        // Goes on one byte after the start of the hit, not after its end, so an overlapping
        // occurrence is still found.
        at = hit + 1;
    }
    return {};
}

} // namespace win
