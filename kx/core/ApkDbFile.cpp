#include "ApkDbFile.h"

#include "ApkDbFileReader.h"
#include "DamagedFileCopy.h"
#include "MorvApkInfo.h"
#include "XmlSafeText.h"

#include <win/ReplacingSaveFile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamWriter>
#include <QtDebug>

namespace ApkDbFile {

namespace {

const char *const kApk = "apk";

void setError(QString *error, const QString &text) {
    if (error)
        *error = text;
}

quint32 unsignedOrZero(const QString &text) {
    bool ok = false;
    const quint32 value = text.toUInt(&ok, 10);
    return ok ? value : 0;
}

MorvApkInfo *readRecord(const Attributes &a) {
    const QString packagename = attributeValue(a, "packagename");
    if (!MorvApkInfo::isValidPackageName(packagename))
        return nullptr;
    auto *game = new MorvApkInfo;
    game->serverid = MorvApkInfo::decimalOrZero(attributeValue(a, "serverid"));
    game->serverSource = attributeValue(a, "serverSource");
    game->localSource = attributeValue(a, "localSource");
    game->channelKey = attributeValue(a, "channelKey");
    game->name = attributeValue(a, "name");
    game->packagename = packagename;
    game->versioncode = MorvApkInfo::decimalOrZero(attributeValue(a, "versioncode"));
    game->version = attributeValue(a, "version");
    game->md5 = attributeValue(a, "md5");
    game->activity = attributeValue(a, "activity");
    game->installtime = QTime::fromString(attributeValue(a, "installtime"), Qt::TextDate);
    game->dlidapk = qint32(unsignedOrZero(attributeValue(a, "dlidapk")));
    game->dlidicon = qint32(unsignedOrZero(attributeValue(a, "dlidicon")));
    game->guide = MorvApkInfo::decimalOrZero(attributeValue(a, "guide")) != 0;
    game->state = MorvApkInfo::decimalOrZero(attributeValue(a, "state"));
    // A queued uninstall of an older run is an uninstall like any other.
    if (game->state == ApkState::UninstallQueued)
        game->state = ApkState::Uninstalling;
    // A download that never got a task failed: the row offers the retry and the removal.
    else if (game->state == ApkState::Downloading && game->dlidapk == 0)
        game->state = ApkState::DownloadFailed;
    game->size = unsignedOrZero(attributeValue(a, "size"));
    game->icon = attributeValue(a, "icon");
    return game;
}

void writeText(QXmlStreamWriter &xml, const char *name, const QString &value) {
    xml.writeAttribute(QLatin1String(name), XmlSafeText::clean(value));
}

void writeRecord(QXmlStreamWriter &xml, const MorvApkInfo &game) {
    xml.writeEmptyElement(QLatin1String(kApk));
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

} // namespace

bool fits(const MorvApkInfo &record) {
    for (const QString *text :
         {&record.icon, &record.serverSource, &record.localSource, &record.name, &record.packagename, &record.activity,
          &record.channelKey, &record.version, &record.md5}) {
        if (text->size() > kMaxTextLength)
            return false;
    }
    return true;
}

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

    const auto element = [games](const QByteArray &name, const Attributes &attributes) {
        if (name != kApk)
            return;
        if (MorvApkInfo *game = readRecord(attributes))
            games->append(game);
    };
    QString fault;
    if (Reader::read(content, element, &fault))
        return LoadResult::Loaded;
    setError(error, fault);
    DamagedFileCopy::keep(path, QStringLiteral(".bad"), content);
    return LoadResult::Damaged;
}

bool save(const QString &path, const QList<MorvApkInfo *> &games, QString *error) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        qWarning("[Morv] !!Can not create dir for  ApkDb.xml");

    QByteArray text;
    QXmlStreamWriter xml(&text);
    xml.setCodec("UTF-8");
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(4);
    xml.writeStartElement(QStringLiteral("root"));
    for (const MorvApkInfo *game : games)
        writeRecord(xml, *game);
    xml.writeEndElement();
    xml.writeEndDocument();
    // The declaration by hand: the writer would spell the encoding "UTF-8".
    text.prepend("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    // The program folder's own file: a link a user made there is followed.
    win::ReplacingSaveFile file(path, win::ReplacingSaveFile::LinkAtName::FollowLink);
    if (xml.hasError() || !file.open() || !file.write(text) || !file.commit()) {
        qWarning("[Morv]!! Can't Open ApkDb.xml to write");
        setError(error, file.errorString());
        return false;
    }
    return true;
}

} // namespace ApkDbFile
