#include "ApkReader.h"
#include "ApkArchive.h"
#include "ArscReader.h"
#include "AxmlReader.h"

#include <QRegularExpression>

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

} // namespace

namespace ApkReader {

bool isValidPackageName(const QString &name) {
    static const QRegularExpression rule(QStringLiteral("^[A-Za-z0-9_]+(\\.[A-Za-z0-9_]+)*$"));
    return rule.match(name).hasMatch();
}

std::optional<ApkPackage> read(const QString &path, QString *error) {
    ApkArchive zip(path);
    QHash<QString, QByteArray> files;
    if (!zip.read({{kManifest, kManifestLimit}, {kTable, kTableLimit}}, &files)) {
        setError(error, zip.error());
        return std::nullopt;
    }
    if (!files.contains(kManifest)) {
        setError(error, QStringLiteral("no AndroidManifest.xml"));
        return std::nullopt;
    }
    ReadBudget manifestBudget(kManifestDecodeBudget);
    ManifestInfo manifest;
    AxmlReader xml;
    if (!xml.parse(files.value(kManifest), &manifest, &manifestBudget)) {
        setError(error, QStringLiteral("AndroidManifest.xml: ") + xml.error());
        return std::nullopt;
    }
    if (!isValidPackageName(manifest.packageName)) {
        setError(error, QStringLiteral("invalid package name"));
        return std::nullopt;
    }
    ReadBudget budget(kDecodeBudget - kManifestDecodeBudget);
    ArscReader table(&budget);
    if (files.contains(kTable) && !table.load(files.value(kTable))) {
        setError(error, QStringLiteral("resources.arsc is damaged"));
        return std::nullopt;
    }

    ApkPackage p;
    p.packageName = manifest.packageName;
    p.versionCode = manifest.versionCode;
    p.versionName = resolve(manifest.versionName, table);
    p.launchActivity = manifest.launchActivity;
    p.label = resolve(manifest.label, table);
    if (p.label.isEmpty())
        p.label = p.packageName;
    p.orientation = manifest.orientation;
    if (manifest.icon.reference) {
        int best = -1;
        for (const ArscReader::Candidate &c : table.strings(manifest.icon.reference)) {
            if (isBitmapPath(c.text) && densityRank(c.density) > best) {
                best = densityRank(c.density);
                p.iconEntry = c.text;
            }
        }
    } else if (isBitmapPath(manifest.icon.text)) {
        p.iconEntry = manifest.icon.text;
    }
    if (budget.exhausted()) {
        setError(error, QStringLiteral("the package needs more memory than a package may use"));
        return std::nullopt;
    }
    return p;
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
