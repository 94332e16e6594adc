#include "ApkReader.h"
#include "ApkArchive.h"
#include "ArscReader.h"
#include "AxmlReader.h"

#include <QRegularExpression>
#include <utility>

namespace {

const QString kManifest = QStringLiteral("AndroidManifest.xml");
const QString kTable = QStringLiteral("resources.arsc");
const qint64 kManifestLimit = 2 * 1024 * 1024;
const qint64 kTableLimit = 32 * 1024 * 1024;
const qint64 kIconLimit = 4 * 1024 * 1024;
// What the decoded strings and indexes of one package may take, far above any real package.
const qint64 kDecodeBudget = 64 * 1024 * 1024;
// Of that, what the manifest's strings may take: still far above a real manifest, whose strings
// decode to a few KiB, while a pool of overlapping strings is refused long before it has cost
// the package's whole budget.
const qint64 kManifestDecodeBudget = 16 * 1024 * 1024;

bool isBitmapPath(const QString &path) {
    const QString p = path.toLower();
    return p.endsWith(QLatin1String(".png")) || p.endsWith(QLatin1String(".webp")) ||
           p.endsWith(QLatin1String(".jpg")) || p.endsWith(QLatin1String(".jpeg"));
}

bool isImage(const QByteArray &b) {
    return b.startsWith("\x89PNG\r\n\x1a\n") || b.startsWith("\xff\xd8\xff") ||
           (b.startsWith("RIFF") && b.mid(8, 4) == "WEBP");
}

// Density of a configuration for choosing the sharpest icon: default counts as mdpi; "any"
// and "none" densities hold vector or unscaled drawables and rank lowest.
int densityRank(quint16 density) {
    if (density == 0)
        return 160;
    if (density >= 0xfffe)
        return 0;
    return density;
}

QString resolve(const ResValueRef &value, ArscReader &table) {
    return value.reference ? table.text(value.reference) : value.text;
}

void setError(QString *error, const QString &text) {
    if (error)
        *error = text;
}

// The package's resource table, streamed from its zip entry: from where the zip's own reading
// stands at the entry's start when told so, else, as on every later pass, from the zip opened
// anew.
class ZipTable : public TableSource {
public:
    explicit ZipTable(ApkArchive &zip) : m_zip(zip) {}
    void standsAtStart() { m_atStart = true; }
    bool rewind() override { return std::exchange(m_atStart, false) || m_zip.reread(kTable, kTableLimit); }
    qint64 read(char *to, qint64 size) override { return m_zip.readData(to, size); }

private:
    ApkArchive &m_zip;
    bool m_atStart = false;
};

// One package's zip, manifest and resource table, refused for the first reason found in that
// order.
class PackageRead {
public:
    explicit PackageRead(const QString &path)
        : m_zip(path), m_source(m_zip), m_manifestBudget(kManifestDecodeBudget),
          m_budget(kDecodeBudget - kManifestDecodeBudget), m_table(&m_budget) {}
    std::optional<ApkPackage> run(QString *error);

private:
    // Parsed once, when first needed.
    bool manifestRead();
    void loadTable(bool atStart);
    ApkPackage package();

    ApkArchive m_zip;
    ZipTable m_source;
    ReadBudget m_manifestBudget;
    ReadBudget m_budget;
    ArscReader m_table;
    QHash<QString, QByteArray> m_files;
    AxmlReader m_xml;
    ManifestInfo m_manifest;
    std::optional<bool> m_manifestRead;
    std::optional<bool> m_tableRead;
};

std::optional<ApkPackage> PackageRead::run(QString *error) {
    const auto refuse = [error](const QString &why) {
        setError(error, why);
        return std::nullopt;
    };
    // The table streams by while the zip is read when the manifest, which tells what to look up
    // in it, comes first, as it usually does; else it is read once the zip was.
    const ApkArchive::EntryReader tableReached = [this] {
        if (m_files.contains(kManifest))
            loadTable(true);
    };
    if (!m_zip.read({{kManifest, kManifestLimit}, {kTable, kTableLimit}}, &m_files, {{kTable, tableReached}}))
        return refuse(m_zip.error());
    if (!m_files.contains(kManifest))
        return refuse(QStringLiteral("no AndroidManifest.xml"));
    if (!manifestRead())
        return refuse(QStringLiteral("AndroidManifest.xml: ") + m_xml.error());
    if (!ApkReader::isValidPackageName(m_manifest.packageName))
        return refuse(QStringLiteral("invalid package name"));
    if (m_files.contains(kTable) && !m_tableRead)
        loadTable(false);
    if (m_tableRead && !*m_tableRead)
        return refuse(m_zip.error().isEmpty() ? QStringLiteral("resources.arsc is damaged") : m_zip.error());
    const ApkPackage p = package();
    if (m_budget.exhausted())
        return refuse(QStringLiteral("the package needs more memory than a package may use"));
    return p;
}

bool PackageRead::manifestRead() {
    if (!m_manifestRead)
        m_manifestRead = m_xml.parse(m_files.value(kManifest), &m_manifest, &m_manifestBudget);
    return *m_manifestRead;
}

// A package refused for its manifest is not read further.
void PackageRead::loadTable(bool atStart) {
    if (!manifestRead() || !ApkReader::isValidPackageName(m_manifest.packageName))
        return;
    if (atStart)
        m_source.standsAtStart();
    m_tableRead = m_table.load(
        &m_source, {m_manifest.versionName.reference, m_manifest.label.reference, m_manifest.icon.reference});
}

ApkPackage PackageRead::package() {
    ApkPackage p;
    p.packageName = m_manifest.packageName;
    p.versionCode = m_manifest.versionCode;
    p.versionName = resolve(m_manifest.versionName, m_table);
    p.launchActivity = m_manifest.launchActivity;
    p.label = resolve(m_manifest.label, m_table);
    if (p.label.isEmpty())
        p.label = p.packageName;
    p.orientation = m_manifest.orientation;
    if (m_manifest.icon.reference) {
        int best = -1;
        const QVector<ArscReader::Candidate> icons = m_table.strings(m_manifest.icon.reference);
        for (const ArscReader::Candidate &c : icons) {
            if (isBitmapPath(c.text) && densityRank(c.density) > best) {
                best = densityRank(c.density);
                p.iconEntry = c.text;
            }
        }
    } else if (isBitmapPath(m_manifest.icon.text)) {
        p.iconEntry = m_manifest.icon.text;
    }
    return p;
}

} // namespace

namespace ApkReader {

bool isValidPackageName(const QString &name) {
    static const QRegularExpression rule(QStringLiteral("^[A-Za-z0-9_]+(\\.[A-Za-z0-9_]+)*$"));
    return rule.match(name).hasMatch();
}

std::optional<ApkPackage> read(const QString &path, QString *error) {
    return PackageRead(path).run(error);
}

QByteArray icon(const QString &path, const ApkPackage &package, QString *error) {
    if (package.iconEntry.isEmpty() || !ApkArchive::isSafeEntryName(package.iconEntry)) {
        setError(error, QStringLiteral("the package has no bitmap icon"));
        return {};
    }
    ApkArchive zip(path);
    QHash<QString, QByteArray> files;
    if (!zip.read({{package.iconEntry, kIconLimit}}, &files)) {
        setError(error, zip.error());
        return {};
    }
    const QByteArray bytes = files.value(package.iconEntry);
    if (!isImage(bytes)) {
        setError(error, QStringLiteral("icon %1 is not an image").arg(package.iconEntry));
        return {};
    }
    return bytes;
}

} // namespace ApkReader
