#include "UserSettings.h"

#include <win/Registry.h>
#include <win/ReplacingSaveFile.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtDebug>

namespace {
const char *const kSettingsFile = "/DefaultSetting.ini";
const char *const kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const char *const kFrameBufferKey = "SOFTWARE\\Vemuro_582_dt\\Guests\\Android\\FrameBuffer\\0";
const char *const kRunValueName = "KX";
// The file's mode bits; WriteUser would ask whether this user may write, which root always may.
const QFileDevice::Permissions kAnyWrite = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;

// QSettings waits 30 s before it calls a lock file stale when the file names no owner (a kill
// right after its creation leaves it empty). A lock that no live process holds is taken over
// at once; a live owner keeps its lock, so the save then waits for it as usual.
void takeOverStaleLock(const QString &settingsPath) {
    QLockFile lock(settingsPath + QStringLiteral(".lock"));
    lock.setStaleLockTime(1);
    if (lock.tryLock(0))
        lock.unlock();
}
// The name of the private folder a save edits its copy in, beside the file, up to its unique end.
QString editFolderPrefix(const QFileInfo &file) {
    return QLatin1Char('.') + file.fileName() + QStringLiteral(".kxedit-");
}

// A save killed half-way leaves its folder; only one save runs under the lock, so every such
// folder found while it is held is a leftover.
void removeUnfinishedEdits(const QFileInfo &file) {
    const QDir folder(file.absolutePath());
    const QStringList names =
        folder.entryList({editFolderPrefix(file) + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks);
    for (const QString &name : names)
        QDir(folder.filePath(name)).removeRecursively();
}
} // namespace

void UserSettings::load(const QString &dataDir, const QString &programDir) {
    const QString path = dataDir + QLatin1String(kSettingsFile);
    if (QFileInfo::exists(path)) {
        QSettings ini(path, QSettings::IniFormat);
        bosskey = ini.value(QStringLiteral("/settings/bosskey")).toUInt();
        isAutoStart = ini.value(QStringLiteral("/settings/isAutoStart")).toBool();
        minWhenClosed = ini.value(QStringLiteral("/settings/minWhenClosed")).toBool();
        hideWhenGameStartUp = ini.value(QStringLiteral("/settings/hideWhenGameStartUp")).toBool();
        installationPackagePath = ini.value(QStringLiteral("/settings/installationPackagePath")).toString();
        holdType = ini.value(QStringLiteral("/settings/holdType")).toUInt();
        quitConfirm = ini.value(QStringLiteral("/settings/quitConfirm")).toBool();
        useXunlei = ini.value(QStringLiteral("/settings/useXunlei")).toBool();
        resolution = ini.value(QStringLiteral("/settings/resolution")).toInt();
        return;
    }
    bosskey = 49;
    isAutoStart = false;
    minWhenClosed = true;
    hideWhenGameStartUp = true;
    installationPackagePath = programDir + QStringLiteral("/EmuDownloadedFiles");
    holdType = 2;
    quitConfirm = true;
    useXunlei = true;
    resolution = resolutionFromEmulator();
}

bool UserSettings::save(const QString &dataDir, QString *errorText) const {
    const auto fail = [errorText](const QString &text) {
        if (errorText)
            *errorText = text;
        return false;
    };
    if (!QDir().mkpath(dataDir))
        return fail(QStringLiteral("cannot create %1").arg(dataDir));

    const QString path = dataDir + QLatin1String(kSettingsFile);
    takeOverStaleLock(path);
    // Two halls saving at once: one read-modify-write after the other.
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.lock())
        return fail(QStringLiteral("cannot lock %1").arg(path));

    // A file the user made read-only is not replaced, whoever runs the hall (as Windows keeps a
    // read-only file).
    const QFileInfo existing(path);
    if (existing.exists() && !(existing.permissions() & kAnyWrite))
        return fail(QStringLiteral("cannot write %1: the file is read-only").arg(path));

    // QSettings would replace the file through a temporary of a name a user could give a file of
    // their own. It edits a private copy instead, which the shared writer then puts in place. The
    // copy lives beside the file: the save needs no room anywhere else.
    removeUnfinishedEdits(existing);
    QTemporaryDir scratch(QDir(dataDir).filePath(editFolderPrefix(existing) + QStringLiteral("XXXXXX")));
    if (!scratch.isValid())
        return fail(
            QStringLiteral("cannot write %1: no working folder beside it: %2").arg(path, scratch.errorString()));
    const QString copy = scratch.filePath(QLatin1String(kSettingsFile).mid(1));
    QFile old(path);
    if (existing.exists() && !old.copy(copy))
        return fail(QStringLiteral("cannot copy %1 to %2: %3").arg(path, copy, old.errorString()));
    {
        QSettings ini(copy, QSettings::IniFormat);
        ini.setValue(QStringLiteral("/settings/bosskey"), bosskey);
        ini.setValue(QStringLiteral("/settings/isAutoStart"), isAutoStart);
        ini.setValue(QStringLiteral("/settings/minWhenClosed"), minWhenClosed);
        ini.setValue(QStringLiteral("/settings/hideWhenGameStartUp"), hideWhenGameStartUp);
        ini.setValue(QStringLiteral("/settings/installationPackagePath"), installationPackagePath);
        ini.setValue(QStringLiteral("/settings/holdType"), holdType);
        ini.setValue(QStringLiteral("/settings/quitConfirm"), quitConfirm);
        ini.setValue(QStringLiteral("/settings/useXunlei"), useXunlei);
        ini.setValue(QStringLiteral("/settings/resolution"), resolution);
        ini.sync();
        // A format error names a malformed line of the old file, which the new one no longer
        // holds; what counts then is what the copy holds, checked below.
        if (ini.status() == QSettings::AccessError)
            return fail(QStringLiteral("cannot write %1: its copy %2 was not saved").arg(path, copy));
    }
    QFile text(copy);
    if (!text.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot write %1: %2").arg(path, text.errorString()));
    const QByteArray bytes = text.readAll();
    // Read back from the disk: a QSettings on the copy's name would be answered from the parse
    // this process keeps, unsaved changes included. A name never opened before is read anew.
    const QString checkDir = scratch.filePath(QStringLiteral("check"));
    QFile check(checkDir + QLatin1String(kSettingsFile));
    if (!QDir().mkpath(checkDir) || !check.open(QIODevice::WriteOnly) || check.write(bytes) != bytes.size())
        return fail(QStringLiteral("cannot write %1: %2").arg(path, check.errorString()));
    check.close();
    UserSettings written;
    written.load(checkDir, QString());
    if (written != *this)
        return fail(QStringLiteral("cannot write %1").arg(path));
    // The program folder's own file: a link a user made there is followed.
    win::ReplacingSaveFile file(path, win::ReplacingSaveFile::LinkAtName::FollowLink);
    if (!file.open() || !file.write(bytes) || !file.commit())
        return fail(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    return true;
}

QString UserSettings::autostartValueName() {
    // The name the uninstaller removes, whatever the executable is called.
    return QLatin1String(kRunValueName);
}

QString UserSettings::autostartValueData() {
    return QCoreApplication::applicationFilePath().replace(QLatin1Char('/'), QLatin1Char('\\'));
}

bool UserSettings::setAutostart(bool on) {
    win::Registry registry;
    const QString key = QLatin1String(kRunKey);
    if (on)
        return registry.setString(win::Hive::CurrentUser, key, autostartValueName(), autostartValueData());
    if (!registry.value(win::Hive::CurrentUser, key, autostartValueName()))
        return true;
    return registry.deleteValue(win::Hive::CurrentUser, key, autostartValueName());
}

bool UserSettings::isUsableDownloadFolder(const QString &path) {
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    // "/.", "/tmp/.." and a link to "/" are the root too.
    const QFileInfo folder(QDir::cleanPath(path));
    const QString canonical = folder.canonicalFilePath();
    if (QDir(canonical.isEmpty() ? folder.absoluteFilePath() : canonical).isRoot())
        return false;
    if (folder.exists())
        return folder.isDir() && folder.isWritable();
    const QFileInfo parent(folder.absolutePath());
    return parent.isDir() && parent.isWritable();
}

qint32 UserSettings::resolutionFromEmulator() {
    win::Registry registry;
    const auto width = registry.value(win::Hive::LocalMachine, QLatin1String(kFrameBufferKey),
                                      QStringLiteral("WindowWidth"), win::View32);
    if (!width)
        return 0;
    switch (width->toDWord()) {
    case 1440:
        return 1;
    case 1920:
        return 2;
    default:
        return 0;
    }
}

bool UserSettings::operator==(const UserSettings &o) const {
    return bosskey == o.bosskey && isAutoStart == o.isAutoStart && minWhenClosed == o.minWhenClosed &&
           hideWhenGameStartUp == o.hideWhenGameStartUp && installationPackagePath == o.installationPackagePath &&
           holdType == o.holdType && useXunlei == o.useXunlei && quitConfirm == o.quitConfirm &&
           resolution == o.resolution;
}
