/*
 * Converts the task list between download.xml and memory. load() walks the tokens by depth: the
 * last id sits at depth 2, tasks at depth 3 inside items, and a record counts only once
 * readRecord() accepts it. text() writes the same layout back, so the two must agree on element
 * and attribute names. When a file has a parse error, none of its records are used.
 */
#include "DownloadListFile.h"

#include "DamagedFileCopy.h"
#include "DepthLimitedXmlReader.h"
#include "OrderedFileWriter.h"
#include "XmlSafeText.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QXmlStreamWriter>

#include <limits>

namespace {

const QString kRoot = QStringLiteral("root");
const QString kId = QStringLiteral("id");
const QString kItems = QStringLiteral("items");
const QString kFallbackElement = QStringLiteral("task");
const QString kNameAttribute = QStringLiteral("name");
// root, items, task; anything deeper is ignored, and far deeper is no list of ours.
constexpr int kMaxDepth = 32;

bool isAsciiLetter(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// Parsing as unsigned turns down negative numbers, and the limit check keeps the cast in range:
// 2147483647 passes, 2147483648 fails. On failure *id keeps its value, so a bad last id leaves the
// default 0.
bool readId(const QString &text, int *id) {
    bool ok = false;
    const uint value = text.toUInt(&ok);
    if (!ok || value > uint(std::numeric_limits<int>::max()))
        return false;
    *id = int(value);
    return true;
}

bool readRecord(const QXmlStreamReader &xml, DownloadRecord *record) {
    const QXmlStreamAttributes attributes = xml.attributes();
    // The attribute wins over the element name, which for a fallback element is just "task".
    record->fileName = attributes.hasAttribute(kNameAttribute) ? attributes.value(kNameAttribute).toString()
                                                               : xml.qualifiedName().toString();
    record->url = QUrl(attributes.value(QLatin1String("url")).toString(), QUrl::TolerantMode);
    record->dir = attributes.value(QLatin1String("path")).toString();
    // Without this flag a missing or garbled engine would read as 0, which is a valid engine.
    bool engineOk = false;
    record->engine = attributes.value(QLatin1String("engine")).toInt(&engineOk);
    return readId(attributes.value(kId).toString(), &record->id) && record->id > 0 && engineOk &&
           (record->engine == 0 || record->engine == 1) && record->url.isValid() &&
           DownloadListFile::isValidFileName(record->fileName) && !record->dir.isEmpty();
}

// Out of the way under the first free .broken name, so the next save starts a fresh list
// without losing an earlier kept copy.
void keepAside(const QString &path, const QByteArray &content, const QXmlStreamReader &xml) {
    // The original is removed only once the copy is kept; if either step fails, the list stays
    // under its own name and the warning says so.
    const bool kept = DamagedFileCopy::keep(path, QStringLiteral(".broken"), content) && QFile::remove(path);
    qWarning().noquote() << "[Morv] download list" << path << "does not parse (line" << xml.lineNumber()
                         << xml.errorString() << (kept ? "), kept aside" : "), and could not be moved aside");
}

} // namespace

DownloadListFile::DownloadListFile(const QString &path) : m_path(path) {}

bool DownloadListFile::isPlainElementName(const QString &name) {
    // XML reserves names beginning with "xml" in any case and allows no leading digit, so
    // "xmlrpc.zip" and "01.mp3" both take the fallback element.
    if (name.isEmpty() || !(isAsciiLetter(name[0]) || name[0] == QLatin1Char('_')) ||
        name.startsWith(QLatin1String("xml"), Qt::CaseInsensitive))
        return false;
    for (QChar c : name) {
        if (!isAsciiLetter(c) && !c.isDigit() && c != QLatin1Char('_') && c != QLatin1Char('-') &&
            c != QLatin1Char('.'))
            return false;
        // isDigit() also accepts digits of other scripts; they are turned down here.
        if (c.unicode() > 0x7f)
            return false;
    }
    return true;
}

// The name is appended to a folder with a slash, so a separator or ".." would lead out of that
// folder.
bool DownloadListFile::isValidFileName(const QString &name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

DownloadListFile::Contents DownloadListFile::load() const {
    Contents contents;
    QFile file(m_path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return contents;
    const QByteArray content = file.readAll();
    DepthLimitedXmlReader reader(content, kMaxDepth);
    const QXmlStreamReader &xml = reader.xml();
    QSet<int> ids;
    int highestId = 0;
    bool inItems = false;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement) {
            // A task's end leaves depth 2 and stays inside the list; the end of items leaves depth
            // 1 and clears the flag, so depth 3 elsewhere is not read as a task.
            inItems = inItems && reader.depth() >= 2;
            continue;
        }
        if (reader.depth() == 2 && xml.qualifiedName() == kId) {
            readId(xml.attributes().value(QLatin1String("value")).toString(), &contents.lastId);
        } else if (reader.depth() == 2) {
            inItems = xml.qualifiedName() == kItems;
        } else if (reader.depth() == 3 && inItems) {
            DownloadRecord record;
            // Of two tasks with one id the first is kept, since DownloadManager finds its tasks by
            // id.
            if (!readRecord(xml, &record) || ids.contains(record.id)) {
                qWarning().noquote() << "[Morv] download list: skipped task" << xml.qualifiedName();
                continue;
            }
            ids.insert(record.id);
            highestId = qMax(highestId, record.id);
            contents.records.append(record);
        }
    }
    // A file cut short is an error too, so records read before the break are dropped with the
    // rest.
    if (xml.hasError()) {
        file.close();
        keepAside(m_path, content, xml);
        return Contents();
    }
    // An id below a listed task's would be handed out twice.
    contents.lastId = qMax(contents.lastId, highestId);
    return contents;
}

QByteArray DownloadListFile::text(const Contents &contents) {
    QByteArray text;
    QXmlStreamWriter xml(&text);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(4);
    xml.writeStartElement(kRoot);
    xml.writeEmptyElement(kId);
    xml.writeAttribute(QStringLiteral("value"), QString::number(contents.lastId));
    xml.writeStartElement(kItems);
    for (const DownloadRecord &record : contents.records) {
        // "song.mp3" becomes the element itself, "my song.mp3" an element "task" with a name
        // attribute.
        const bool plain = isPlainElementName(record.fileName);
        xml.writeEmptyElement(plain ? record.fileName : kFallbackElement);
        if (!plain)
            xml.writeAttribute(kNameAttribute, XmlSafeText::clean(record.fileName));
        xml.writeAttribute(QStringLiteral("url"), XmlSafeText::clean(record.url.toString()));
        xml.writeAttribute(kId, QString::number(record.id));
        xml.writeAttribute(QStringLiteral("engine"), QString::number(record.engine));
        xml.writeAttribute(QStringLiteral("path"), XmlSafeText::clean(record.dir));
    }
    xml.writeEndElement();
    xml.writeEndElement();
    // The writer starts a document without declaration with a line break.
    if (text.startsWith('\n'))
        text.remove(0, 1);
    text += '\n';
    return text;
}

// DownloadManager hands text() to its own writer instead, so the format belongs in text(), not
// here.
bool DownloadListFile::save(const Contents &contents, QString *error) const {
    return OrderedFileWriter::replaceFile(m_path, text(contents), error);
}
