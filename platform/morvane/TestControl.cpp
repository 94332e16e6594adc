/*
 * Looks up scripted values in an ini file and appends trace lines as JSON. The path and the file
 * are looked up afresh at each call; the only state kept is m_consumed, the number of list items
 * each entry has used in this process, guarded by m_mutex. An absent file, key or number gives the
 * caller's fallback, or no result.
 */
#include "TestControl.h"
#include "EditionPaths.h"

#include "win/ReplacingSaveFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSettings>

#include <unistd.h>

TestControl &TestControl::instance() {
    static TestControl control;
    return control;
}

QString TestControl::controlPath() const {
    const QString env = qEnvironmentVariable("KX_MORV_CONTROL");
    return env.isEmpty() ? EditionPaths::dataDir() + QStringLiteral("/control.ini") : env;
}

QString TestControl::tracePath() const {
    const QString env = qEnvironmentVariable("KX_MORV_TRACE");
    if (!env.isEmpty())
        return env;
    const QString control = controlPath();
    if (!QFileInfo::exists(control))
        return {};
    return QSettings(control, QSettings::IniFormat).value(QStringLiteral("Trace/file")).toString();
}

std::optional<int> TestControl::nextResult(const QString &entry) {
    const QString path = controlPath();
    if (!QFileInfo::exists(path))
        return std::nullopt;
    QSettings ini(path, QSettings::IniFormat);
    ini.beginGroup(entry);
    const QStringList results = ini.value(QStringLiteral("results")).toStringList();
    QMutexLocker lock(&m_mutex);
    // The reference starts at 0 on an entry's first call. With results=102,0 the first call
    // returns 102, the second 0, and the third goes on to the single result.
    int &used = m_consumed[entry];
    bool ok = false;
    if (used < results.size()) {
        // The item counts as used even when it is not a number; that call then takes the single
        // result.
        const int r = results.at(used++).trimmed().toInt(&ok);
        if (ok)
            return r;
    }
    const int r = ini.value(QStringLiteral("result")).toString().toInt(&ok);
    return ok ? std::optional<int>(r) : std::nullopt;
}

int TestControl::value(const QString &entry, const QString &key, int fallback) {
    const QString path = controlPath();
    if (!QFileInfo::exists(path))
        return fallback;
    bool ok = false;
    const int v = QSettings(path, QSettings::IniFormat).value(entry + QLatin1Char('/') + key).toString().toInt(&ok);
    return ok ? v : fallback;
}

int TestControl::delayMs(const QString &entry, int fallback) {
    // A negative delay, from the file or the fallback, becomes 0.
    return qMax(0, value(entry, QStringLiteral("delay"), fallback));
}

void TestControl::trace(const QString &kind, const QString &name, const QJsonObject &fields) {
    const QString path = tracePath();
    if (path.isEmpty())
        return;
    QJsonObject line = fields;
    // Set after the fields are copied, so these five keys win over fields of the same name.
    line[QStringLiteral("ms")] = QDateTime::currentMSecsSinceEpoch();
    line[QStringLiteral("pid")] = qint64(::getpid());
    line[QStringLiteral("proc")] = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).fileName();
    line[QStringLiteral("kind")] = kind;
    line[QStringLiteral("name")] = name;
    const QByteArray bytes = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    win::appendToFile(path, bytes);
}
