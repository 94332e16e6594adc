#include "ApkDbFile.h"

#include "MorvApkInfo.h"
#include "XmlSafeText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QtDebug>

namespace ApkDbFile {

namespace {

const QString kApk = QStringLiteral("apk");

void setError(QString *error, const QString &text) {
    if (error)
        *error = text;
}

quint32 unsignedOrZero(const QStringRef &text) {
    bool ok = false;
    const quint32 value = text.toUInt(&ok, 10);
    return ok ? value : 0;
}

MorvApkInfo *readRecord(const QXmlStreamAttributes &a) {
    const QString packagename = a.value(QLatin1String("packagename")).toString();
    if (!MorvApkInfo::isValidPackageName(packagename))
        return nullptr;
    auto *game = new MorvApkInfo;
    game->serverid = MorvApkInfo::decimalOrZero(a.value(QLatin1String("serverid")).toString());
    game->serverSource = a.value(QLatin1String("serverSource")).toString();
    game->localSource = a.value(QLatin1String("localSource")).toString();
    game->channelKey = a.value(QLatin1String("channelKey")).toString();
    game->name = a.value(QLatin1String("name")).toString();
    game->packagename = packagename;
    game->versioncode = MorvApkInfo::decimalOrZero(a.value(QLatin1String("versioncode")).toString());
    game->version = a.value(QLatin1String("version")).toString();
    game->md5 = a.value(QLatin1String("md5")).toString();
    game->activity = a.value(QLatin1String("activity")).toString();
    game->installtime = QTime::fromString(a.value(QLatin1String("installtime")).toString(), Qt::TextDate);
    game->dlidapk = qint32(unsignedOrZero(a.value(QLatin1String("dlidapk"))));
    game->dlidicon = qint32(unsignedOrZero(a.value(QLatin1String("dlidicon"))));
    game->guide = MorvApkInfo::decimalOrZero(a.value(QLatin1String("guide")).toString()) != 0;
    game->state = MorvApkInfo::decimalOrZero(a.value(QLatin1String("state")).toString());
    // A queued uninstall of an older run is an uninstall like any other.
    if (game->state == ApkState::UninstallQueued)
        game->state = ApkState::Uninstalling;
    game->size = unsignedOrZero(a.value(QLatin1String("size")));
    game->icon = a.value(QLatin1String("icon")).toString();
    return game;
}

void writeText(QXmlStreamWriter &xml, const char *name, const QString &value) {
    xml.writeAttribute(QLatin1String(name), XmlSafeText::clean(value));
}

void writeRecord(QXmlStreamWriter &xml, const MorvApkInfo &game) {
    xml.writeEmptyElement(kApk);
    xml.writeAttribute(QLatin1String("serverid"), QString::number(game.serverid));
    writeText(xml, "serverSource", game.serverSource);
    writeText(xml, "localSource", game.localSource);
    writeText(xml, "channelKey", game.channelKey);
    writeText(xml, "name", game.name);
    writeText(xml, "packagename", game.packagename);
    xml.writeAttribute(QLatin1String("versioncode"), QString::number(game.versioncode));
    writeText(xml, "version", game.version);
    writeText(xml, "md5", game.md5);
    writeText(xml, "activity", game.activity);
    xml.writeAttribute(QLatin1String("installtime"), game.installtime.toString(Qt::TextDate));
    xml.writeAttribute(QLatin1String("dlidapk"), QString::number(quint32(game.dlidapk)));
    xml.writeAttribute(QLatin1String("dlidicon"), QString::number(quint32(game.dlidicon)));
    xml.writeAttribute(QLatin1String("guide"), QLatin1String(game.guide ? "1" : "0"));
    xml.writeAttribute(QLatin1String("state"), QString::number(game.state));
    xml.writeAttribute(QLatin1String("size"), QString::number(game.size));
    writeText(xml, "icon", game.icon);
}

void keepAside(const QString &path, const QByteArray &content) {
    QSaveFile bad(path + QStringLiteral(".bad"));
    if (!bad.open(QIODevice::WriteOnly) || bad.write(content) != content.size() || !bad.commit())
        qWarning().noquote() << "[Morv] cannot keep the damaged game list aside:" << bad.errorString();
}

} // namespace

LoadResult load(const QString &path, QList<MorvApkInfo *> *games, QString *error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, file.errorString());
        return LoadResult::Unreadable;
    }
    const QByteArray content = file.readAll();
    file.close();
    // A file that was created but never written is an empty list, not a damaged one.
    if (content.trimmed().isEmpty())
        return LoadResult::Loaded;

    QXmlStreamReader xml(content);
    int depth = 0;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            if (depth == 2 && xml.name() == kApk) {
                if (MorvApkInfo *game = readRecord(xml.attributes()))
                    games->append(game);
            }
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    if (!xml.hasError())
        return LoadResult::Loaded;
    setError(error, QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString()));
    keepAside(path, content);
    return LoadResult::Damaged;
}

bool save(const QString &path, const QList<MorvApkInfo *> &games, QString *error) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        qWarning("[Morv] !!Can not create dir for  ApkDb.xml");

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning("[Morv]!! Can't Open ApkDb.xml to write");
        setError(error, file.errorString());
        return false;
    }
    // The declaration by hand: the writer would spell the encoding "UTF-8".
    file.write("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    QXmlStreamWriter xml(&file);
    xml.setCodec("UTF-8");
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(4);
    xml.writeStartElement(QStringLiteral("root"));
    for (const MorvApkInfo *game : games)
        writeRecord(xml, *game);
    xml.writeEndElement();
    xml.writeEndDocument();
    if (xml.hasError() || !file.commit()) {
        qWarning("[Morv]!! Can't Open ApkDb.xml to write");
        setError(error, file.errorString());
        return false;
    }
    return true;
}

} // namespace ApkDbFile
