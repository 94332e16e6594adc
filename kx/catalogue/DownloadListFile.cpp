#include "DownloadListFile.h"

#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QXmlStreamWriter>

#include <limits>

namespace {

const QString kRoot = QStringLiteral("root");
const QString kId = QStringLiteral("id");
const QString kItems = QStringLiteral("items");
const QString kFallbackElement = QStringLiteral("task");
const QString kNameAttribute = QStringLiteral("name");

bool isAsciiLetter(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool readId(const QString &text, int *id) {
    bool ok = false;
    const uint value = text.toUInt(&ok);
    if (!ok || value > uint(std::numeric_limits<int>::max()))
        return false;
    *id = int(value);
    return true;
}

bool readRecord(const QDomElement &element, DownloadRecord *record) {
    record->fileName = element.hasAttribute(kNameAttribute) ? element.attribute(kNameAttribute) : element.tagName();
    record->url = QUrl(element.attribute(QStringLiteral("url")), QUrl::TolerantMode);
    record->dir = element.attribute(QStringLiteral("path"));
    bool engineOk = false;
    record->engine = element.attribute(QStringLiteral("engine")).toInt(&engineOk);
    return readId(element.attribute(kId), &record->id) && record->id > 0 && engineOk &&
           (record->engine == 0 || record->engine == 1) && record->url.isValid() &&
           DownloadListFile::isValidFileName(record->fileName) && !record->dir.isEmpty();
}

} // namespace

DownloadListFile::DownloadListFile(const QString &path) : m_path(path) {}

bool DownloadListFile::isPlainElementName(const QString &name) {
    if (name.isEmpty() || !(isAsciiLetter(name[0]) || name[0] == QLatin1Char('_')) ||
        name.startsWith(QLatin1String("xml"), Qt::CaseInsensitive))
        return false;
    for (QChar c : name) {
        if (!isAsciiLetter(c) && !c.isDigit() && c != QLatin1Char('_') && c != QLatin1Char('-') &&
            c != QLatin1Char('.'))
            return false;
        if (c.unicode() > 0x7f)
            return false;
    }
    return true;
}

bool DownloadListFile::isValidFileName(const QString &name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

DownloadListFile::Contents DownloadListFile::load() const {
    Contents contents;
    QFile file(m_path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return contents;
    QDomDocument document;
    QString parseError;
    int line = 0;
    if (!document.setContent(file.readAll(), &parseError, &line)) {
        file.close();
        const QString aside = m_path + QStringLiteral(".broken");
        QFile::remove(aside);
        const bool kept = QFile::rename(m_path, aside);
        qWarning().noquote() << "[Morv] download list" << m_path << "does not parse (line" << line << parseError
                             << (kept ? "), kept as " + aside : "), and could not be moved aside");
        return contents;
    }
    QSet<int> ids;
    int highestId = 0;
    for (QDomElement child = document.documentElement().firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        if (child.tagName() == kId) {
            readId(child.attribute(QStringLiteral("value")), &contents.lastId);
        } else if (child.tagName() == kItems) {
            for (QDomElement item = child.firstChildElement(); !item.isNull(); item = item.nextSiblingElement()) {
                DownloadRecord record;
                if (!readRecord(item, &record) || ids.contains(record.id)) {
                    qWarning().noquote() << "[Morv] download list: skipped task" << item.tagName();
                    continue;
                }
                ids.insert(record.id);
                highestId = qMax(highestId, record.id);
                contents.records.append(record);
            }
        }
    }
    // An id below a listed task's would be handed out twice.
    contents.lastId = qMax(contents.lastId, highestId);
    return contents;
}

bool DownloadListFile::save(const Contents &contents, QString *error) const {
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QByteArray text;
    QXmlStreamWriter xml(&text);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(4);
    xml.writeStartElement(kRoot);
    xml.writeEmptyElement(kId);
    xml.writeAttribute(QStringLiteral("value"), QString::number(contents.lastId));
    xml.writeStartElement(kItems);
    for (const DownloadRecord &record : contents.records) {
        const bool plain = isPlainElementName(record.fileName);
        xml.writeEmptyElement(plain ? record.fileName : kFallbackElement);
        if (!plain)
            xml.writeAttribute(kNameAttribute, record.fileName);
        xml.writeAttribute(QStringLiteral("url"), record.url.toString());
        xml.writeAttribute(kId, QString::number(record.id));
        xml.writeAttribute(QStringLiteral("engine"), QString::number(record.engine));
        xml.writeAttribute(QStringLiteral("path"), record.dir);
    }
    xml.writeEndElement();
    xml.writeEndElement();
    // The writer starts a document without declaration with a line break.
    if (text.startsWith('\n'))
        text.remove(0, 1);
    text += '\n';
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        *error = file.errorString();
        return false;
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}
