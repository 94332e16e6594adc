#include "AxmlReader.h"
#include "ResChunkReader.h"

namespace {

const quint32 kNone = 0xffffffff;
const int kMaxDepth = 64;
const quint16 kNodeHeaderSize = 16; // chunk header, line number, comment
const quint16 kFirstNodeType = 0x0100;
const quint16 kLastNodeType = 0x017f;
const quint16 kCdata = 0x0104;
const quint32 kElementExtSize = 20;
const quint32 kAttributeValueAt = 8; // raw value index, then the typed value

QString qualified(const QString &package, const QString &activity) {
    if (activity.startsWith(QLatin1Char('.')))
        return package + activity;
    if (!activity.contains(QLatin1Char('.')))
        return package + QLatin1Char('.') + activity;
    return activity;
}

// A node chunk as Android accepts it; a start element's attributes must lie inside it.
bool readNode(ByteView &doc, quint32 pos, ResChunkHeader *h) {
    if (!h->read(doc, pos, kNodeHeaderSize))
        return false;
    if (h->type != AndroidRes::XmlStartElement)
        return true;
    if (h->size < quint32(h->headerSize) + kElementExtSize)
        return false;
    const quint32 ext = pos + h->headerSize;
    const quint64 attributes = quint64(doc.u16(ext + 10)) * doc.u16(ext + 12);
    return doc.ok() && doc.u16(ext + 8) + attributes <= h->size - h->headerSize;
}

// The smallest extension each node type needs after its header; 0 for types that are skipped.
quint32 minimumExtension(quint16 type) {
    switch (type) {
    case AndroidRes::XmlStartNamespace:
    case AndroidRes::XmlEndNamespace:
    case AndroidRes::XmlEndElement:
        return 8;
    case AndroidRes::XmlStartElement:
        return kElementExtSize;
    case kCdata:
        return 12;
    default:
        return 0;
    }
}

// The attributes of one start element, read from the document.
class Element {
public:
    Element(ByteView &doc, quint32 ext, const ResStringPool &strings, ByteView resourceIds)
        : m_doc(doc), m_strings(strings), m_resourceIds(resourceIds) {
        m_name = strings.at(doc.u32(ext + 4));
        m_first = ext + doc.u16(ext + 8);
        m_stride = doc.u16(ext + 10);
        m_count = doc.u16(ext + 12);
    }

    std::optional<QString> name() const { return m_name; }

    // Framework attributes are found by their resource id, as Android resolves them.
    int byId(quint32 id) {
        for (int i = 0; i < m_count; ++i) {
            const quint32 nameIndex = m_doc.u32(at(i) + 4);
            if (nameIndex < m_resourceIds.size() / 4 && m_resourceIds.u32(nameIndex * 4) == id)
                return i;
        }
        return -1;
    }

    // An attribute outside any namespace, by name.
    int byPlainName(const QString &name) {
        for (int i = 0; i < m_count; ++i)
            if (!m_strings.at(m_doc.u32(at(i))) && m_strings.at(m_doc.u32(at(i) + 4)) == name)
                return i;
        return -1;
    }

    quint8 type(int i) { return m_doc.u8(at(i) + kAttributeValueAt + 7); }
    quint32 data(int i) { return m_doc.u32(at(i) + kAttributeValueAt + 8); }
    // The attribute's text as written (its raw value); empty when it has none.
    QString raw(int i) { return m_strings.at(m_doc.u32(at(i) + kAttributeValueAt)).value_or(QString()); }
    // A string attribute's text; empty when there is no such attribute or it is not a string.
    QString string(int i) { return i >= 0 && type(i) == AndroidRes::String ? raw(i) : QString(); }
    bool isStringOrAbsent(int i) { return i < 0 || type(i) == AndroidRes::String; }

    ResValueRef value(int i) {
        ResValueRef v;
        if (i < 0)
            return v;
        if (type(i) == AndroidRes::Reference)
            v.reference = data(i);
        else
            v.text = raw(i);
        return v;
    }

private:
    quint32 at(int i) const { return m_first + quint32(i) * m_stride; }

    ByteView &m_doc;
    const ResStringPool &m_strings;
    ByteView m_resourceIds;
    std::optional<QString> m_name;
    quint32 m_first = 0;
    quint32 m_stride = 0;
    int m_count = 0;
};

// Follows the elements by depth the way Android's packaging tool reports a manifest: the
// package at depth 1, the application at 2, its activities at 3, their intent filters at 4 and
// the filters' actions and categories at 5.
class ManifestScan {
public:
    explicit ManifestScan(ManifestInfo *info) : m_info(info) {}

    // False with why when the manifest cannot be read on.
    bool start(Element &e, QString *why) {
        if (++m_depth > kMaxDepth)
            return fail(why, QStringLiteral("elements nested too deep"));
        const std::optional<QString> name = e.name();
        if (!name)
            return fail(why, QStringLiteral("element without a readable name"));
        using namespace AndroidRes;
        if (m_depth == 1) {
            if (*name != QLatin1String("manifest"))
                return fail(why, QStringLiteral("the root is not <manifest>"));
            if (m_seenManifest)
                return true;
            m_seenManifest = true;
            m_info->packageName = e.string(e.byPlainName(QStringLiteral("package")));
            const int code = e.byId(Attr::versionCode);
            if (code >= 0)
                m_info->versionCode = e.type(code) >= IntDec ? e.data(code) : e.raw(code).toUInt();
            m_info->versionName = e.value(e.byId(Attr::versionName));
        } else if (m_depth == 2) {
            m_inApplication = *name == QLatin1String("application");
            if (m_inApplication) {
                m_info->label = e.value(e.byId(Attr::label));
                m_info->icon = e.value(e.byId(Attr::icon));
            }
        } else if (m_depth == 3) {
            m_inActivity =
                m_inApplication && (*name == QLatin1String("activity") || *name == QLatin1String("activity-alias"));
            if (m_inActivity) {
                const int activityName = e.byId(Attr::name);
                if (!e.isStringOrAbsent(activityName))
                    return fail(why, QStringLiteral("activity name is not text"));
                m_activity = e.string(activityName);
                const int orientation = e.byId(Attr::screenOrientation);
                m_orientation = orientation >= 0 ? int(e.data(orientation)) : -1;
            }
        } else if (m_depth == 4) {
            m_inFilter |= *name == QLatin1String("intent-filter");
        } else if (m_depth == 5 && m_inFilter && m_inActivity &&
                   (*name == QLatin1String("action") || *name == QLatin1String("category"))) {
            const int value = e.byId(Attr::name);
            if (!e.isStringOrAbsent(value))
                return fail(why, QStringLiteral("intent filter name is not text"));
            const QString text = e.string(value);
            m_main |= text == QLatin1String("android.intent.action.MAIN");
            m_launcher |= text == QLatin1String("android.intent.category.LAUNCHER");
        }
        return true;
    }

    void end() {
        --m_depth;
        if (m_depth < 2) {
            m_inApplication = false;
        } else if (m_depth < 3) {
            // MAIN and LAUNCHER may come from different filters of the one activity.
            if (m_inActivity && m_main && m_launcher && m_info->launchActivity.isEmpty()) {
                m_info->launchActivity = qualified(m_info->packageName, m_activity);
                m_info->orientation = m_orientation;
            }
            m_inActivity = m_main = m_launcher = false;
        } else if (m_depth < 4) {
            m_inFilter = false;
        }
    }

private:
    static bool fail(QString *why, const QString &text) {
        *why = text;
        return false;
    }

    ManifestInfo *m_info;
    int m_depth = 0;
    bool m_seenManifest = false;
    bool m_inApplication = false;
    bool m_inActivity = false;
    bool m_inFilter = false;
    bool m_main = false;
    bool m_launcher = false;
    QString m_activity;
    int m_orientation = -1;
};

} // namespace

bool AxmlReader::fail(const QString &why) {
    m_error = why;
    return false;
}

bool AxmlReader::parse(const QByteArray &bytes, ManifestInfo *info, ReadBudget *budget) {
    *info = ManifestInfo();
    // Only the outer header's sizes count, not its type.
    ByteView all(bytes);
    const quint16 headerSize = all.u16(2);
    const quint32 size = all.u32(4);
    if (!all.ok() || headerSize > size || size > all.size())
        return fail(QStringLiteral("not compiled XML"));
    ByteView doc = all.sub(0, size);

    // Before the first node: the string pool and the resource map; other chunks are skipped.
    ResStringPool strings;
    ByteView resourceIds;
    bool poolRead = false;
    bool rootFound = false;
    quint32 pos = headerSize;
    while (pos < size && size - pos > 8) {
        ResChunkHeader h;
        if (doc.u32(pos + 4) >= size - pos)
            break;
        if (!h.read(doc, pos))
            return fail(QStringLiteral("chunk at %1 is damaged").arg(pos));
        if (h.type == AndroidRes::StringPool) {
            poolRead = strings.parse(doc.sub(pos, h.size), budget);
        } else if (h.type == AndroidRes::XmlResourceMap) {
            resourceIds = doc.sub(pos + h.headerSize, (h.size - h.headerSize) / 4 * 4);
        } else if (h.type >= kFirstNodeType && h.type <= kLastNodeType) {
            if (!readNode(doc, pos, &h))
                return fail(QStringLiteral("first element at %1 is damaged").arg(pos));
            rootFound = true;
            break;
        }
        pos += h.size;
    }
    if (!rootFound)
        return fail(QStringLiteral("no element"));
    if (!poolRead)
        return fail(QStringLiteral("bad string pool"));

    ManifestScan scan(info);
    while (pos < size) {
        ResChunkHeader h;
        if (!readNode(doc, pos, &h))
            break; // the document ends at a damaged node
        const quint32 ext = pos + h.headerSize;
        pos += h.size;
        const quint32 needed = minimumExtension(h.type);
        if (!needed)
            continue;
        if (h.size - h.headerSize < needed)
            break;
        if (h.type == AndroidRes::XmlStartElement) {
            Element element(doc, ext, strings, resourceIds);
            QString why;
            if (!scan.start(element, &why))
                return fail(why);
            if (!doc.ok())
                return fail(QStringLiteral("attribute outside the document"));
        } else if (h.type == AndroidRes::XmlEndElement) {
            scan.end();
        }
    }
    if (budget->exhausted())
        return fail(QStringLiteral("the strings exceed what a package may use"));
    if (info->packageName.isEmpty())
        return fail(QStringLiteral("no package name"));
    return true;
}
