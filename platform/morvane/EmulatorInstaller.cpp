/*
 * Installs the edition by unpacking its archive into a staging folder beside the final one,
 * checking the result there, and only then swapping folders and writing the registry values.
 * extract() copies archive entries to disk one by one, and install() turns each problem into a
 * morvane code with a reason. Uninstalling goes from the folder to the registry key to the
 * emulator's data and stops if either of the first two cannot be removed. Whether an edition is
 * installed is read back from the recorded folder and the front end's executable in it.
 */
#include "EmulatorInstaller.h"
#include "ApkArchive.h"
#include "EditionPaths.h"
#include "EditionState.h"
#include "Morvane.h"

#include "win/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <archive.h>
#include <archive_entry.h>
#include <memory>

namespace {

// Limits on one archive: the declared entry sizes may add up to exactly 1 GiB, and entry 10000 is
// still taken while entry 10001 is refused.
const qint64 kMaxInstallBytes = 1024ll * 1024 * 1024;
const int kMaxEntries = 10000;

// Lets unique_ptr free the reader on every early return of extract(); a null pointer never reaches
// the deleter.
struct ReadCloser {
    void operator()(archive *a) const { archive_read_free(a); }
};
// Freeing a disk writer also closes it if that has not happened yet, but an error at that point
// goes unseen, so extract() closes it explicitly on success.
struct WriteCloser {
    void operator()(archive *a) const { archive_write_free(a); }
};

// Returns the code it was given, so a caller can store the reason and leave in one statement;
// error may be null when nobody wants the reason.
int fail(QString *error, int code, const QString &why) {
    if (error)
        *error = why;
    return code;
}

QString archiveError(archive *a) {
    return QString::fromLocal8Bit(archive_error_string(a));
}

// Extracts every regular file and folder of the archive below target; anything else (links,
// devices, names leaving the folder) makes the archive damaged.
int extract(const QString &archivePath, const QString &target, QString *error) {
    // With all formats and filters enabled, libarchive recognises the container and its
    // compression from the content, so the file's extension plays no part.
    std::unique_ptr<archive, ReadCloser> in(archive_read_new());
    archive_read_support_format_all(in.get());
    archive_read_support_filter_all(in.get());
    if (archive_read_open_filename(in.get(), QFile::encodeName(archivePath).constData(), 64 * 1024) != ARCHIVE_OK)
        return fail(error, morvane::InstallerDamaged, archiveError(in.get()));
    std::unique_ptr<archive, WriteCloser> out(archive_write_disk_new());
    // Entry names are checked below and then placed under target, so the written paths are
    // absolute by design; links and ".." stay refused by the writer as well.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                  ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME);
    qint64 total = 0;
    int count = 0;
    archive_entry *entry = nullptr;
    for (;;) {
        const int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF)
            break;
        // ARCHIVE_WARN still delivers a usable header, so the entry goes on to the checks below;
        // every other status except the end of the archive stops the extraction.
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
            return fail(error, morvane::InstallerDamaged, archiveError(in.get()));
        // The UTF-8 form is null when the stored name cannot be converted; the raw name is used
        // then, so the check and the refusal text still have something to work on.
        const char *utf8 = archive_entry_pathname_utf8(entry);
        const QString name = QString::fromUtf8(utf8 ? utf8 : archive_entry_pathname(entry));
        const mode_t type = archive_entry_filetype(entry);
        // The count rises before the comparison and covers folders too. All three conditions are
        // tested before anything of this entry reaches the disk.
        if (++count > kMaxEntries || !ApkArchive::isSafeEntryName(name) || (type != AE_IFREG && type != AE_IFDIR))
            return fail(error, morvane::InstallerDamaged, QStringLiteral("refused entry: ") + name);
        // Adds up the sizes the headers declare, before the data is written. With entries of 600
        // MiB and 500 MiB the second makes 1100 MiB, over the 1024 MiB limit, and is refused
        // before its file is created.
        total += archive_entry_size(entry);
        if (total > kMaxInstallBytes)
            return fail(error, morvane::InstallerDamaged, QStringLiteral("the installer is too large"));
        const QByteArray dest = QFile::encodeName(target + QLatin1Char('/') + name);
        // The writer creates whatever path the entry carries, so the name is replaced with its
        // place below target; without this, files would land relative to the working directory.
        archive_entry_set_pathname(entry, dest.constData());
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
            return fail(error, morvane::InstallerWriteFailed, archiveError(out.get()));
        const void *block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        for (;;) {
            const int d = archive_read_data_block(in.get(), &block, &size, &offset);
            if (d == ARCHIVE_EOF)
                break;
            if (d != ARCHIVE_OK)
                return fail(error, morvane::InstallerDamaged, archiveError(in.get()));
            // Blocks carry their own offset, so gaps in a sparse file keep their place instead of
            // being closed up.
            if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK)
                return fail(error, morvane::InstallerWriteFailed, archiveError(out.get()));
        }
        // Ends the current file before the next header; errors that show up only on finishing an
        // entry are caught here.
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
            return fail(error, morvane::InstallerWriteFailed, archiveError(out.get()));
    }
    // The disk writer puts off some folder permissions and times until it is closed, so the
    // extraction counts as good only after this call succeeds.
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        return fail(error, morvane::InstallerWriteFailed, archiveError(out.get()));
    return morvane::Ok;
}

// dir must end with a slash, because the file name is appended directly. An empty result means
// either no info file or no version in it, and install() treats both as a damaged installer.
QString editionVersion(const QString &dir) {
    const QString ini = dir + EditionPaths::editionInfoFile();
    if (!QFileInfo::exists(ini))
        return {};
    return QSettings(ini, QSettings::IniFormat).value(QStringLiteral("Edition/Version")).toString();
}

// The programs an installer must contain; install() refuses an archive that lacks one and gives
// each its execute permission.
QStringList editionExecutables() {
    return {EditionPaths::frontendExe(), EditionPaths::quitToolExe(), EditionPaths::uninstallerExe()};
}

// Every write depends on ok, so the first failure stops the later ones and lastError() still
// describes that failure.
bool writeRegistry(const QString &dir, const QString &version, QString *error) {
    using win::Hive;
    win::Registry reg;
    const QString key = EditionPaths::editionKey();
    bool ok = reg.setString(Hive::LocalMachine, key, QStringLiteral("InstallDir"), dir) &&
              reg.setString(Hive::LocalMachine, key, QStringLiteral("Version"), version);
    // The user's frame size and shared folder survive an update.
    const QString fb = EditionPaths::frameBufferKey();
    const struct {
        const char *name;
        quint32 value;
    } frame[] = {{"WindowWidth", 960}, {"WindowHeight", 600}, {"GuestWidth", 960}, {"GuestHeight", 600}, {"Depth", 16}};
    for (const auto &v : frame) {
        const QString name = QString::fromLatin1(v.name);
        // Only a value that does not exist yet gets its default: a WindowWidth of 1280 stays,
        // while a missing Depth becomes 16.
        if (ok && !reg.value(Hive::LocalMachine, fb, name))
            ok = reg.setDWord(Hive::LocalMachine, fb, name, v.value);
    }
    const QString shared = EditionPaths::sharedFolderKey();
    // The path decides for both values: when it is already set, the share's name is left alone as
    // well.
    if (ok && reg.stringValue(Hive::LocalMachine, shared, QStringLiteral("Path")).isEmpty())
        ok = reg.setString(Hive::LocalMachine, shared, QStringLiteral("Path"), EditionPaths::defaultSharedFolder()) &&
             reg.setString(Hive::LocalMachine, shared, QStringLiteral("Name"), QStringLiteral("InputMapper"));
    if (!ok && error)
        *error = reg.lastError();
    return ok;
}

} // namespace

namespace EmulatorInstaller {

// The existing edition stays untouched until the staged one has passed all its checks. Nothing
// here stops a running front end; that has to happen before the call.
int install(const QString &archivePath, QString *error) {
    if (!QFileInfo(archivePath).isFile())
        return fail(error, morvane::InstallerMissing, QStringLiteral("no installer at ") + archivePath);
    QString target = EditionPaths::defaultInstallDir();
    // Drops the closing slash so that the suffixes name sibling folders: "/x/App/" gives
    // "/x/App.new" and "/x/App.old". With the slash kept, both would lie inside the folder that is
    // to be renamed.
    target.chop(1);
    const QString staging = target + QStringLiteral(".new");
    const QString previous = target + QStringLiteral(".old");
    // Leftovers of an interrupted run must go first: old files would mix with the new ones in
    // staging, and a rename onto an existing folder fails.
    QDir(staging).removeRecursively();
    QDir(previous).removeRecursively();
    if (!QDir().mkpath(staging))
        return fail(error, morvane::InstallerWriteFailed, QStringLiteral("cannot create ") + staging);
    int code = extract(archivePath, staging, error);
    const QString version = editionVersion(staging + QLatin1Char('/'));
    // The checks from here on act only while code is still Ok, so the reason of a failed
    // extraction is not overwritten by a later one that merely follows from it.
    if (code == morvane::Ok && version.isEmpty())
        code = fail(error, morvane::InstallerDamaged, QStringLiteral("the installer has no edition version"));
    for (const QString &exe : editionExecutables()) {
        QFile f(staging + QLatin1Char('/') + exe);
        if (code == morvane::Ok && !f.exists())
            code = fail(error, morvane::InstallerDamaged, QStringLiteral("the installer lacks ") + exe);
        // Sets the execute bits whatever permissions the archive recorded; isInstalled() later
        // depends on them for the front end.
        f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    }
    if (code != morvane::Ok) {
        QDir(staging).removeRecursively();
        return code;
    }
    // Swap the folders so a failed install leaves the old edition in place.
    if (QFileInfo::exists(target) && !QDir().rename(target, previous))
        return fail(error, morvane::InstallerWriteFailed, QStringLiteral("cannot replace ") + target);
    // At this point the old edition already has its ".old" name, so a failed move renames it back.
    // On a first install there is no such folder and the second rename has no effect.
    if (!QDir().rename(staging, target)) {
        QDir().rename(previous, target);
        return fail(error, morvane::InstallerWriteFailed, QStringLiteral("cannot move the edition into place"));
    }
    // The old edition is deleted only once the new one has its final name. The registry follows
    // after that, so InstallDir names a folder that is already in place.
    QDir(previous).removeRecursively();
    if (!writeRegistry(target + QLatin1Char('/'), version, error))
        return morvane::InstallerRegistryFailed;
    QDir().mkpath(EditionPaths::keyMapFolder());
    return morvane::Ok;
}

bool uninstall(QString *error) {
    const QString dir = EditionPaths::installDir();
    // Only a folder that holds an edition is removed, whatever the registry says.
    if (!dir.isEmpty() && QFileInfo::exists(dir + EditionPaths::editionInfoFile()) && !QDir(dir).removeRecursively()) {
        if (error)
            *error = QStringLiteral("cannot remove ") + dir;
        return false;
    }
    win::Registry reg;
    // A missing key counts as removed, as does a missing folder above, so uninstalling a second
    // time still reaches the data cleanup.
    if (reg.keyExists(win::Hive::LocalMachine, EditionPaths::editionKey()) &&
        !reg.deleteTree(win::Hive::LocalMachine, EditionPaths::editionKey())) {
        if (error)
            *error = reg.lastError();
        return false;
    }
    EditionState state;
    QDir(state.dataDir() + QStringLiteral("/packages")).removeRecursively();
    QDir(state.dataDir() + QStringLiteral("/UserData")).removeRecursively();
    // Resets the whole state to its defaults, including packages and foreground, and carries over
    // only netFx. The result is whether the state could be saved.
    return state.update([](EditionStateData &d) {
        const bool netFx = d.netFx;
        d = EditionStateData();
        d.netFx = netFx;
    });
}

bool isInstalled() {
    const QString dir = EditionPaths::installDir();
    // A recorded folder alone is not enough: the front end must be there and executable, so files
    // deleted by hand read as not installed.
    return !dir.isEmpty() && QFileInfo(dir + EditionPaths::frontendExe()).isExecutable();
}

QString installedVersion() {
    // Without this check a version left in the registry would be reported for an edition whose
    // files are gone.
    if (!isInstalled())
        return {};
    win::Registry reg;
    return reg.stringValue(win::Hive::LocalMachine, EditionPaths::editionKey(), QStringLiteral("Version"));
}

} // namespace EmulatorInstaller
