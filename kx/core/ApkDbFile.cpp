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
constexpr qint64 kSyncStepBytes = 2 * 1024 * 1024;
// The text goes to the file in pieces of this size.
constexpr qint64 kPassOnBytes = 256 * 1024;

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

// Two independent 32-bit hashes of every field writeRecord writes, in its order.
quint64 recordDigest(const MorvApkInfo &game) {
    uint low = 0x9e3779b9u;
    uint high = 0x7f4a7c15u;
    const auto add = [&](const auto &value) {
        low = qHash(value, low * 31u + 1u);
        high = qHash(value, high * 131u + 7u);
    };
    add(game.serverid);
    add(game.serverSource);
    add(game.localSource);
    add(game.channelKey);
    add(game.name);
    add(game.packagename);
    add(game.versioncode);
    add(game.version);
    add(game.md5);
    add(game.activity);
    add(game.installtime.isValid() ? game.installtime.msecsSinceStartOfDay() : -1);
    add(game.dlidapk);
    add(game.dlidicon);
    add(int(game.guide));
    add(game.state);
    add(game.size);
    add(game.icon);
    return (quint64(high) << 32) | low;
}

quint64 nextDigest(quint64 digest, const MorvApkInfo &game) {
    // Order matters: the same records in another order make another file.
    return (digest ^ recordDigest(game)) * 0x100000001b3ull + 0xcbf29ce484222325ull;
}

} // namespace

quint64 digest(const QList<MorvApkInfo *> &games) {
    quint64 result = 0;
    for (const MorvApkInfo *game : games)
        result = nextDigest(result, *game);
    return result;
}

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

bool save(const QString &path, const QList<MorvApkInfo *> &games, QString *error, quint64 *writtenDigest) {
    Writer writer(path);
    if (!writer.open(error))
        return false;
    for (const MorvApkInfo *game : games)
        writer.write(*game);
    if (!writer.commit(error))
        return false;
    if (writtenDigest)
        *writtenDigest = writer.digest();
    return true;
}

// The program folder's own file: a link a user made there is followed.
Writer::Writer(const QString &path) : m_file(path, win::ReplacingSaveFile::LinkAtName::FollowLink), m_path(path) {}

bool Writer::open(QString *error) {
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder))
        qWarning("[Morv] !!Can not create dir for  ApkDb.xml");
    if (!m_file.open() || !m_text.open(QIODevice::WriteOnly)) {
        qWarning("[Morv]!! Can't Open ApkDb.xml to write");
        setError(error, m_file.errorString());
        return false;
    }
    // The declaration by hand: the writer would spell the encoding "UTF-8".
    m_text.write("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    m_xml.setDevice(&m_text);
    m_xml.setCodec("UTF-8");
    m_xml.setAutoFormatting(true);
    m_xml.setAutoFormattingIndent(4);
    m_xml.writeStartElement(QStringLiteral("root"));
    return true;
}

bool Writer::passTextOn() {
    const bool ok = m_file.write(m_text.buffer());
    m_written += m_text.size();
    m_text.buffer().clear();
    m_text.seek(0);
    return ok;
}

void Writer::write(const MorvApkInfo &game) {
    writeRecord(m_xml, game);
    m_digest = nextDigest(m_digest, game);
    if (m_text.size() >= kPassOnBytes)
        passTextOn();
    // The commit syncs the file to disk: at tens of megabytes that is a long wait in one piece,
    // unless most of it went to disk on the way.
    if (m_written - m_syncedUpTo >= kSyncStepBytes) {
        m_file.syncWritten();
        m_syncedUpTo = m_written;
    }
}

bool Writer::commit(QString *error) {
    m_xml.writeEndElement();
    m_xml.writeEndDocument();
    if (m_xml.hasError() || !passTextOn() || !m_file.commit()) {
        qWarning("[Morv]!! Can't Open ApkDb.xml to write");
        setError(error, m_file.errorString());
        return false;
    }
    return true;
}

} // namespace ApkDbFile
