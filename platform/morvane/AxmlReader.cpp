#include "AxmlReader.h"
#include "ResChunkReader.h"

#include <QVector>

namespace {

const quint32 kNone = 0xffffffff;
const int kMaxDepth = 64;

struct Attribute {
    QString name;
    quint32 id = 0;
    quint8 type = 0;
    quint32 data = 0;
    QString raw;
};

// The activity being read and what its intent filters declared.
struct ActivityScan {
    QString name;
    int orientation = -1;
    bool main = false;
    bool launcher = false;
};

QString qualified(const QString &package, const QString &activity)
{
    if (activity.startsWith(QLatin1Char('.')))
        return package + activity;
    if (!activity.contains(QLatin1Char('.')))
        return package + QLatin1Char('.') + activity;
    return activity;
}

ResValueRef refValue(const Attribute &a)
{
    ResValueRef v;
    if (a.type == AndroidRes::Reference)
        v.reference = a.data;
    else
        v.text = a.raw;
    return v;
}

}  // namespace

bool AxmlReader::fail(const QString &why)
{
    m_error = why;
    return false;
}

bool AxmlReader::parse(const QByteArray &bytes, ManifestInfo *info)
{
    ByteView all(bytes);
    ResChunkHeader top;
    if (!top.read(all, 0) || top.type != AndroidRes::Xml)
        return fail(QStringLiteral("not compiled XML"));
    ByteView doc = all.sub(0, top.size);

    ResStringPool strings;
    QVector<quint32> resourceIds;
    QVector<QString> stack;
    ActivityScan activity;
    QString firstLauncher;
    int launcherOrientation = -1;
    *info = ManifestInfo();

    for (quint32 pos = top.headerSize; pos < top.size;) {
        ResChunkHeader h;
        if (!h.read(doc, pos))
            return fail(QStringLiteral("chunk at %1 does not fit").arg(pos));
        ByteView c = doc.sub(pos, h.size);
        pos += h.size;
        if (h.type == AndroidRes::StringPool) {
            if (!strings.parse(c))
                return fail(QStringLiteral("bad string pool"));
        } else if (h.type == AndroidRes::XmlResourceMap) {
            const quint32 n = (h.size - h.headerSize) / 4;
            resourceIds.resize(int(n));
            for (quint32 i = 0; i < n; ++i)
                resourceIds[int(i)] = c.u32(h.headerSize + i * 4);
        } else if (h.type == AndroidRes::XmlStartElement) {
            if (stack.size() >= kMaxDepth)
                return fail(QStringLiteral("elements nested too deep"));
            const quint32 ext = h.headerSize;
            const QString name = strings.at(c.u32(ext + 4));
            const quint16 attrStart = c.u16(ext + 8);
            const quint16 attrSize = c.u16(ext + 10);
            const quint16 attrCount = c.u16(ext + 12);
            if (!c.ok() || attrSize < 20)
                return fail(QStringLiteral("bad element"));
            QVector<Attribute> attrs;
            for (quint32 i = 0; i < attrCount; ++i) {
                const quint32 at = ext + attrStart + i * attrSize;
                Attribute a;
                const quint32 nameIndex = c.u32(at + 4);
                a.name = strings.at(nameIndex);
                a.id = nameIndex < quint32(resourceIds.size()) ? resourceIds.at(int(nameIndex)) : 0;
                const quint32 rawIndex = c.u32(at + 8);
                a.type = c.u8(at + 15);
                a.data = c.u32(at + 16);
                a.raw = rawIndex != kNone ? strings.at(rawIndex)
                                          : (a.type == AndroidRes::String ? strings.at(a.data) : QString());
                if (!c.ok())
                    return fail(QStringLiteral("attribute outside its element"));
                attrs.append(a);
            }
            auto find = [&attrs](quint32 id, const char *plain) -> const Attribute * {
                for (const Attribute &a : attrs)
                    if ((id && a.id == id) || (!a.id && a.name == QLatin1String(plain)))
                        return &a;
                return nullptr;
            };
            const QString parent = stack.isEmpty() ? QString() : stack.last();
            if (name == QLatin1String("manifest") && stack.isEmpty()) {
                if (const Attribute *a = find(0, "package"))
                    info->packageName = a->raw;
                if (const Attribute *a = find(AndroidRes::Attr::versionCode, "versionCode"))
                    info->versionCode = a->type >= AndroidRes::IntDec ? a->data : a->raw.toUInt();
                if (const Attribute *a = find(AndroidRes::Attr::versionName, "versionName"))
                    info->versionName = refValue(*a);
            } else if (name == QLatin1String("application") && parent == QLatin1String("manifest")) {
                if (const Attribute *a = find(AndroidRes::Attr::label, "label"))
                    info->label = refValue(*a);
                if (const Attribute *a = find(AndroidRes::Attr::icon, "icon"))
                    info->icon = refValue(*a);
            } else if ((name == QLatin1String("activity") || name == QLatin1String("activity-alias"))
                       && parent == QLatin1String("application")) {
                activity = ActivityScan();
                if (const Attribute *a = find(AndroidRes::Attr::name, "name"))
                    activity.name = a->raw;
                if (const Attribute *a = find(AndroidRes::Attr::screenOrientation, "screenOrientation"))
                    activity.orientation = int(a->data);
            } else if ((name == QLatin1String("action") || name == QLatin1String("category"))
                       && parent == QLatin1String("intent-filter")) {
                const Attribute *a = find(AndroidRes::Attr::name, "name");
                const QString value = a ? a->raw : QString();
                activity.main |= value == QLatin1String("android.intent.action.MAIN");
                activity.launcher |= value == QLatin1String("android.intent.category.LAUNCHER");
            }
            stack.append(name);
        } else if (h.type == AndroidRes::XmlEndElement) {
            if (stack.isEmpty())
                return fail(QStringLiteral("end without start"));
            const QString name = stack.takeLast();
            if ((name == QLatin1String("activity") || name == QLatin1String("activity-alias")) && activity.main
                && activity.launcher && firstLauncher.isEmpty() && !activity.name.isEmpty()) {
                firstLauncher = activity.name;
                launcherOrientation = activity.orientation;
            }
            // Filters belong to their activity; MAIN and LAUNCHER must meet in one activity.
            if (name == QLatin1String("activity") || name == QLatin1String("activity-alias"))
                activity = ActivityScan();
        }
    }
    if (info->packageName.isEmpty())
        return fail(QStringLiteral("no package name"));
    if (!firstLauncher.isEmpty())
        info->launchActivity = qualified(info->packageName, firstLauncher);
    info->orientation = launcherOrientation;
    return true;
}
