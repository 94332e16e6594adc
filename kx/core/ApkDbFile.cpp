/*
 * Reads the game list from XML into records and writes it back, either in one call or in small
 * steps. Loader first collects the file's bytes, then hands them to a Reader whose callback turns
 * each "apk" element into a record; Writer builds the document in memory, and writeFile() puts it
 * in place. Both sides keep a running digest over the records in order, so a list can be compared
 * with what was last read or written without touching the file. A field added to the record has to
 * be handled in readRecord, writeRecord and recordDigest, and in fits() if it is text.
 */
#include "ApkDbFile.h"

#include "ApkDbFileReader.h"
#include "DamagedFileCopy.h"
#include "MorvApkInfo.h"
#include "OrderedFileWriter.h"
#include "XmlSafeText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamWriter>
#include <QtDebug>
#include <algorithm>
#include <limits>
#include <utility>

namespace ApkDbFile {

namespace {

const char *const kApk = "apk";
// A load's step reads this much of the file, or parses this much of its content.
constexpr qint64 kReadChunkBytes = 16 * 1024;
// Smaller than a read chunk, so parsing is spread over more steps: a file of 16384 bytes takes one
// read step and 16 parse steps.
constexpr qint64 kParsePartBytes = 1024;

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
    // Checked before anything is allocated, so a refused record leaves nothing to free. The record
    // returned otherwise belongs to the caller.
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
    // The signed id is stored in its unsigned form: -1 is written as 4294967295, which is read
    // here as unsigned and cast back to -1. Missing or malformed text gives 0. It has to be read
    // before the state, which is corrected by it below.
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

// XML 1.0 forbids most control characters even in escaped form, and a single one would make the
// whole file ill-formed. Free text therefore passes through XmlSafeText; numbers cannot contain
// such characters and are written directly.
void writeText(QXmlStreamWriter &xml, const char *name, const QString &value) {
    xml.writeAttribute(QLatin1String(name), XmlSafeText::clean(value));
}

void writeRecord(QXmlStreamWriter &xml, const MorvApkInfo &game) {
    // The attributes must follow directly, as QXmlStreamWriter accepts them only while the
    // element's tag is still open.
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
        // Each result feeds the seed of the next field, so the same text moved from one field to
        // another gives a different digest. qHash may change between Qt versions, so digests are
        // not fit for being stored.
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
    // QTime reports 0 milliseconds for an invalid time as well as for midnight; -1 keeps the two
    // apart, as they are written differently.
    add(game.installtime.isValid() ? game.installtime.msecsSinceStartOfDay() : -1);
    add(game.dlidapk);
    add(game.dlidicon);
    add(int(game.guide));
    add(game.state);
    add(game.size);
    add(game.icon);
    return (quint64(high) << 32) | low;
}

// The running value is multiplied again for each record, which makes position count. The added
// constant keeps the result from being 0, the digest of an empty list, when the two values cancel
// out in the XOR.
quint64 nextDigest(quint64 digest, const MorvApkInfo &game) {
    // Order matters: the same records in another order make another file.
    return (digest ^ recordDigest(game)) * 0x100000001b3ull + 0xcbf29ce484222325ull;
}

} // namespace

// Gives the same value as Loader and Writer reach record by record, since all start at 0 and use
// nextDigest(). The list must hold no null pointers.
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
        // A text of exactly the maximum length still fits.
        if (text->size() > kMaxTextLength)
            return false;
    }
    return true;
}

LoadResult load(const QString &path, QList<MorvApkInfo *> *games, QString *error, quint64 *readDigest) {
    Loader loader(path, games);
    if (!loader.open(error))
        return LoadResult::Unreadable;
    loader.run(0, loader.stepCount());
    const LoadResult result = loader.finish(error);
    // Also set for a damaged file, where it covers the records that could be read. An unreadable
    // file leaves the caller's value untouched.
    if (readDigest)
        *readDigest = loader.digest();
    return result;
}

Loader::Loader(const QString &path, QList<MorvApkInfo *> *games) : m_path(path), m_games(games), m_file(path) {}

Loader::~Loader() = default;

bool Loader::open(QString *error) {
    if (!m_file.open(QIODevice::ReadOnly)) {
        setError(error, m_file.errorString());
        return false;
    }
    const qint64 size = m_file.size();
    // The size is clamped because QByteArray counts in int. The bytes need no initial value: the
    // chunks fill them, and startReading() cuts off what was not filled.
    m_content = QByteArray(int(qBound<qint64>(0, size, std::numeric_limits<int>::max() - 1)), Qt::Uninitialized);
    // Both counts round up. A file of 40000 bytes has 3 chunks and 40 parts, so stepCount() is 43.
    m_chunks = int((m_content.size() + kReadChunkBytes - 1) / kReadChunkBytes);
    m_parts = int((m_content.size() + kParsePartBytes - 1) / kParsePartBytes);
    // An empty file has no last chunk to trigger this, so it is done here.
    if (m_chunks == 0)
        startReading();
    return true;
}

void Loader::readChunk(int chunk) {
    const qint64 from = qint64(chunk) * kReadChunkBytes;
    if (from != m_read)
        return; // the file ended early
    // The last chunk is usually shorter: with 40000 bytes, the third starts at 32768 and asks for
    // 7232.
    const qint64 length = qMin<qint64>(kReadChunkBytes, m_content.size() - from);
    const qint64 got = m_file.read(m_content.data() + from, length);
    // A failed read returns -1 and counts as nothing. After a failed or short read, m_read no
    // longer matches the start of the later chunks, and they are skipped.
    m_read += qMax<qint64>(0, got);
}

void Loader::startReading() {
    m_file.close();
    // A file that shrank while it was read holds what was read.
    if (m_read < m_content.size())
        m_content.truncate(int(m_read));
    // A file that was created but never written is an empty list, not a damaged one.
    const bool blank = std::all_of(m_content.cbegin(), m_content.cend(),
                                   [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
    // With no reader the parse steps do nothing and finish() answers Loaded.
    if (blank)
        return;
    // The callback holds this Loader's address and runs inside readUpTo(), so the games list must
    // outlive the steps and finish().
    m_reader = std::make_unique<Reader>(m_content, [this](const QByteArray &name, const Attributes &attributes) {
        if (name != kApk)
            return;
        if (MorvApkInfo *game = readRecord(attributes)) {
            m_games->append(game);
            m_digest = nextDigest(m_digest, *game);
        }
    });
}

void Loader::run(int begin, int end) {
    // Order matters: a chunk read ahead of its turn would not start at m_read and would be dropped
    // as if the file had ended. The last chunk creates the reader that the following steps need.
    for (int step = begin; step < end; ++step) {
        if (step < m_chunks) {
            readChunk(step);
            if (step == m_chunks - 1)
                startReading();
        } else if (m_reader) {
            // The target is counted from the start of the content, not from the last step. With 3
            // chunks, step 3 parses up to byte 1024 and step 4 up to 2048.
            const qint64 until = qint64(step - m_chunks + 1) * kParsePartBytes;
            m_reader->readUpTo(int(qMin<qint64>(until, std::numeric_limits<int>::max())));
        }
    }
}

LoadResult Loader::finish(QString *error) {
    if (!m_reader)
        return LoadResult::Loaded;
    // Whatever the steps left: a document that ends early.
    while (m_reader->readUpTo(m_content.size()))
        ;
    QString fault;
    if (m_reader->succeeded(&fault))
        return LoadResult::Loaded;
    setError(error, fault);
    // The copy is given the bytes in memory, the same ones the reader found fault with, not a
    // second reading of the file.
    DamagedFileCopy::keep(m_path, QStringLiteral(".bad"), m_content);
    return LoadResult::Damaged;
}

bool save(const QString &path, const QList<MorvApkInfo *> &games, QString *error, quint64 *writtenDigest) {
    Writer writer;
    for (const MorvApkInfo *game : games)
        writer.write(*game);
    // The whole document is complete in memory before the file is touched. When writing fails,
    // writtenDigest keeps its old value, which still describes the last successful save.
    if (!writeFile(path, writer.finish(), error))
        return false;
    if (writtenDigest)
        *writtenDigest = writer.digest();
    return true;
}

bool writeFile(const QString &path, const QByteArray &content, QString *error) {
    // Only a warning: whether the save succeeds is decided by the replacement below, which reports
    // its own error.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        qWarning("[Morv] !!Can not create dir for  ApkDb.xml");
    QString fault;
    // The program folder's own file: a link a user made there is followed.
    if (OrderedFileWriter::replaceFile(path, content, &fault))
        return true;
    qWarning("[Morv]!! Can't Open ApkDb.xml to write");
    setError(error, fault);
    return false;
}

Writer::Writer() {
    m_text.open(QIODevice::WriteOnly);
    // The declaration by hand: the writer would spell the encoding "UTF-8".
    m_text.write("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    // Attached only after the declaration is in the buffer, so the elements follow it. The root
    // element opened below stays open for write() until finish() closes it.
    m_xml.setDevice(&m_text);
    m_xml.setCodec("UTF-8");
    m_xml.setAutoFormatting(true);
    m_xml.setAutoFormattingIndent(4);
    m_xml.writeStartElement(QStringLiteral("root"));
}

void Writer::write(const MorvApkInfo &game) {
    writeRecord(m_xml, game);
    m_digest = nextDigest(m_digest, game);
}

QByteArray Writer::finish() {
    m_xml.writeEndElement();
    m_xml.writeEndDocument();
    m_text.close();
    // Moves the content out instead of copying it and leaves the buffer empty. The Writer is used
    // up after this, as its buffer is closed.
    return std::exchange(m_text.buffer(), QByteArray());
}

} // namespace ApkDbFile
