/*
 * Holds a fixed list of sample games and writes them to a directory as packages, icons and a JSON
 * index. writeSampleCatalogue builds each package in memory, saves it with its icon and records
 * its metadata, then saves the index after the loop. The first failure ends the run with a message
 * in *error, so a partial run leaves earlier files in place but does not replace the index.
 */
#include "SampleCatalogue.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

// The icon glyph is the first UTF-16 unit of the label. The activity keeps SampleApp's default.
SampleApp app(const char *package, const QString &label, quint32 code, const char *name, const char *orientation,
              const char *color, int emblem, bool labelAsResource = false) {
    SampleApp a;
    a.packageName = QString::fromLatin1(package);
    a.label = label;
    a.versionCode = code;
    a.versionName = QString::fromLatin1(name);
    a.orientation = QString::fromLatin1(orientation);
    a.labelAsResource = labelAsResource;
    a.icon = {QColor(QString::fromLatin1(color)), label.left(1), emblem};
    return a;
}

// QSaveFile writes to a temporary file and replaces the target only on commit(), so an open error
// or a short write leaves an existing file intact. error must not be null.
bool saveBytes(const QString &path, const QByteArray &bytes, QString *error) {
    QSaveFile f(path);
    if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit())
        return true;
    *error = path + QStringLiteral(": ") + f.errorString();
    return false;
}

} // namespace

// The first game appears twice with version codes 3 and 4, which gives two packages of the same
// name.
QVector<SampleApp> sampleApps() {
    return {
        app("com.kestrix.sample.starfleet", QStringLiteral("星际舰队"), 3, "1.2.0", "landscape", "#2f6fdc", 0),
        app("com.kestrix.sample.starfleet", QStringLiteral("星际舰队"), 4, "1.3.0", "landscape", "#2f6fdc", 0),
        app("com.kestrix.sample.dragonrider", QStringLiteral("驭龙骑士"), 12, "2.0.5", "landscape", "#c0392b", 4),
        app("com.kestrix.sample.fruitmatch", QStringLiteral("水果消消乐"), 7, "1.0.7", "portrait", "#27ae60", 1),
        app("com.kestrix.sample.racer", QStringLiteral("极速飞车"), 21, "3.1.0", "landscape", "#e67e22", 5, true),
        app("com.kestrix.sample.kingdom", QStringLiteral("王国守卫"), 5, "1.5.2", "landscape", "#8e44ad", 2),
        app("com.kestrix.sample.blocks", QStringLiteral("方块谜题"), 2, "0.9.1", "portrait", "#16a085", 3),
    };
}

bool writeSampleCatalogue(const QString &dir, QString *error) {
    if (!QDir().mkpath(dir)) {
        *error = QStringLiteral("cannot create ") + dir;
        return false;
    }
    QJsonArray list;
    for (const SampleApp &a : sampleApps()) {
        const QString file = QStringLiteral("%1-%2.apk").arg(a.packageName).arg(a.versionCode);
        // The name has no version, so versions of one package share an icon file and the last one
        // written stays.
        const QString icon = a.packageName + QStringLiteral(".png");
        const QByteArray apk = ApkWriter::zip(ApkWriter::entries(a), error);
        if (apk.isEmpty() || !saveBytes(dir + QLatin1Char('/') + file, apk, error) ||
            !saveBytes(dir + QLatin1Char('/') + icon, ApkWriter::iconPng(a, 144), error))
            return false;
        QJsonObject o;
        o[QStringLiteral("package")] = a.packageName;
        o[QStringLiteral("label")] = a.label;
        // QJsonValue has no unsigned constructor; qint64 holds every quint32 value.
        o[QStringLiteral("versionCode")] = qint64(a.versionCode);
        o[QStringLiteral("versionName")] = a.versionName;
        // Plain joining gives the full class name because the samples' activity starts with a dot.
        o[QStringLiteral("activity")] = a.packageName + a.activity;
        o[QStringLiteral("orientation")] = a.orientation;
        o[QStringLiteral("file")] = file;
        o[QStringLiteral("icon")] = icon;
        // Hash and size come from the same bytes that were saved, so they match the file.
        o[QStringLiteral("md5")] = QString::fromLatin1(QCryptographicHash::hash(apk, QCryptographicHash::Md5).toHex());
        o[QStringLiteral("size")] = qint64(apk.size());
        list.append(o);
    }
    return saveBytes(dir + QStringLiteral("/apks.json"), QJsonDocument(list).toJson(), error);
}
