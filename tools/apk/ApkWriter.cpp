/*
 * Builds a small Android package in memory from a SampleApp and saves it to disk. Control runs
 * from write through entries, which gathers the binary manifest, the resource table and the PNG
 * icons as name and bytes pairs, to zip, which packs them with libarchive. The parts must agree
 * with each other: the manifest refers to label and icon by resource id, and the table and the
 * archive take their icon paths from the same list. Failure travels as an empty byte array, with
 * the reason in an optional error string.
 */
#include "ApkWriter.h"
#include "ArscWriter.h"
#include "AxmlWriter.h"
#include "ResChunkWriter.h"

#include <QBuffer>
#include <QSaveFile>

#include <archive.h>
#include <archive_entry.h>

namespace {

// One icon variant: density in dpi, edge length in pixels, and the path used both in the resource
// table and as the archive entry name. The sizes follow a 48 unit icon at a 160 dpi baseline: 48 *
// 240 / 160 = 72, and 48 * 480 / 160 = 144.
struct IconFile {
    quint16 density;
    int size;
    const char *path;
};
const IconFile kIcons[] = {
    {240, 72, "res/drawable-hdpi-v4/icon.png"},
    {480, 144, "res/drawable-xxhdpi-v4/icon.png"},
};

AxmlElement nameOnly(const QString &element, const QString &name) {
    return {element, {AxmlAttribute::string(true, QStringLiteral("name"), AndroidRes::Attr::name, name)}, {}};
}

} // namespace

namespace ApkWriter {

QByteArray manifest(const SampleApp &app) {
    AxmlElement usesSdk{
        QStringLiteral("uses-sdk"),
        {AxmlAttribute::integer(QStringLiteral("minSdkVersion"), AndroidRes::Attr::minSdkVersion, 16),
         AxmlAttribute::integer(QStringLiteral("targetSdkVersion"), AndroidRes::Attr::targetSdkVersion, 28)},
        {}};

    // A settings screen first, so readers must look for the launcher rather than take the first.
    AxmlElement settings = nameOnly(QStringLiteral("activity"), QStringLiteral(".SettingsActivity"));

    AxmlElement main = nameOnly(QStringLiteral("activity"), app.activity);
    // An empty orientation leaves the attribute out. "portrait" gives 1, and any other text gives
    // 0, Android's value for landscape.
    if (!app.orientation.isEmpty()) {
        AxmlAttribute o =
            AxmlAttribute::integer(QStringLiteral("screenOrientation"), AndroidRes::Attr::screenOrientation,
                                   app.orientation == QLatin1String("portrait") ? 1 : 0);
        main.attributes.append(o);
    }
    main.children.append({QStringLiteral("intent-filter"),
                          {},
                          {nameOnly(QStringLiteral("action"), QStringLiteral("android.intent.action.MAIN")),
                           nameOnly(QStringLiteral("category"), QStringLiteral("android.intent.category.LAUNCHER"))}});

    // The activities go into the child list here, so main needs its orientation and intent filter
    // before this point.
    AxmlElement application{QStringLiteral("application"), {}, {settings, main}};
    // The label is either a reference into the resource table or literal text in the manifest;
    // resourceTable receives app.label in both cases.
    application.attributes.append(
        app.labelAsResource
            ? AxmlAttribute::reference(QStringLiteral("label"), AndroidRes::Attr::label, ArscContent::appNameId)
            : AxmlAttribute::string(true, QStringLiteral("label"), AndroidRes::Attr::label, app.label));
    application.attributes.append(
        AxmlAttribute::reference(QStringLiteral("icon"), AndroidRes::Attr::icon, ArscContent::iconId));

    AxmlElement root{
        QStringLiteral("manifest"),
        {AxmlAttribute::integer(QStringLiteral("versionCode"), AndroidRes::Attr::versionCode, app.versionCode),
         AxmlAttribute::string(true, QStringLiteral("versionName"), AndroidRes::Attr::versionName, app.versionName),
         AxmlAttribute::string(false, QStringLiteral("package"), 0, app.packageName)},
        {usesSdk, application}};
    return writeAxml(root, app.utf8Manifest);
}

QByteArray resourceTable(const SampleApp &app) {
    ArscContent content;
    content.packageName = app.packageName;
    content.appName = app.label;
    content.utf8Values = app.labelAsResource; // the samples cover both pool encodings
    for (const IconFile &f : kIcons)
        content.icons.append({f.density, QString::fromLatin1(f.path)});
    return writeArsc(content);
}

QByteArray iconPng(const SampleApp &app, int size) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    paintIcon(app.icon, size).save(&buffer, "PNG");
    return png;
}

ZipEntries entries(const SampleApp &app) {
    ZipEntries out;
    out.append({QStringLiteral("AndroidManifest.xml"), manifest(app)});
    out.append({QStringLiteral("resources.arsc"), resourceTable(app)});
    for (const IconFile &f : kIcons)
        out.append({QString::fromLatin1(f.path), iconPng(app, f.size)});
    return out;
}

QByteArray zip(const ZipEntries &files, QString *error) {
    QByteArray out;
    archive *a = archive_write_new();
    archive_write_set_format_zip(a);
    // Turns off padding of the last block, so the output ends where the zip data ends rather than
    // being filled up with zeros.
    archive_write_set_bytes_in_last_block(a, 1);
    auto writeCb = [](archive *, void *client, const void *buf, size_t n) -> la_ssize_t {
        static_cast<QByteArray *>(client)->append(static_cast<const char *>(buf), int(n));
        return la_ssize_t(n);
    };
    // The callback appends to out, which therefore has to outlive the archive handle.
    bool ok = archive_write_open(a, &out, nullptr, writeCb, nullptr) == ARCHIVE_OK;
    for (const auto &file : files) {
        if (!ok)
            break;
        archive_entry *e = archive_entry_new();
        archive_entry_set_pathname_utf8(e, file.first.toUtf8().constData());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, file.second.size());
        archive_entry_set_mtime(e, 1262304000, 0); // fixed, so a package's bytes do not change per build
        // Anything but ARCHIVE_OK, even a warning, or a short data write counts as failure and
        // stops the loop at its next pass.
        ok = archive_write_header(a, e) == ARCHIVE_OK &&
             archive_write_data(a, file.second.constData(), size_t(file.second.size())) == file.second.size();
        archive_entry_free(e);
    }
    // Closing writes the zip's central directory, so the bytes are complete only after it
    // succeeds.
    if (ok)
        ok = archive_write_close(a) == ARCHIVE_OK;
    // The message belongs to the archive handle and has to be copied before the handle is freed.
    if (!ok && error)
        *error = QString::fromLocal8Bit(archive_error_string(a));
    archive_write_free(a);
    return ok ? out : QByteArray();
}

bool write(const SampleApp &app, const QString &path, QString *error) {
    const QByteArray bytes = zip(entries(app), error);
    // Empty means failure, since even a zip without files has an end record; zip has already
    // filled in error.
    if (bytes.isEmpty())
        return false;
    // QSaveFile writes to a temporary file and replaces path only on commit, so a failed write
    // leaves an existing package as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace ApkWriter
