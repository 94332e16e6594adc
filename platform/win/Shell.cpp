/*
 * Maps the shell's folders, drives and pin lists onto directories and text files below
 * systemRoot(), and opens documents through the desktop. Some path functions only compute or list,
 * others create directories on the way, so a caller that must leave the disk alone has to choose
 * between them. A pin verb selects a list file, which is read, changed and replaced whole under a
 * named mutex; pinnedLinks() reads the same file without that mutex. Nothing is kept in memory
 * between calls: the disk holds all the state.
 */
#include "Shell.h"

#include "NamedMutex.h"
#include "Processes.h"
#include "ReplacingSaveFile.h"
#include "SystemRoot.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QUrl>

namespace win {

namespace {

// Returns dir even when it could not be made; the failure shows when the path is used.
QString ensured(const QString &dir) {
    QDir().mkpath(dir);
    return dir;
}

QString shellRoot() {
    return systemRoot() + QStringLiteral("/shell");
}

QString drivesFolder() {
    return systemRoot() + QStringLiteral("/drives");
}

QString pinFile(PinList list) {
    // Reading passes here too, so even pinnedLinks() creates the pins folder.
    const QString dir = ensured(shellRoot() + QStringLiteral("/pins"));
    return dir + (list == PinList::Taskbar ? QStringLiteral("/Taskbar.txt") : QStringLiteral("/Start.txt"));
}

QStringList readPins(const QString &file) {
    // A link there is someone's planted document, not the machine's list: it holds no pins.
    if (QFileInfo(file).isSymLink())
        return {};
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // One path a line. The newline after the last path would yield an empty entry, which
    // SkipEmptyParts drops.
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool writePins(const QString &file, const QStringList &links) {
    QByteArray text;
    for (const QString &link : links)
        text += link.toUtf8() + '\n';
    // The old list stays until commit() renames the new one over it, so a reader without the lock
    // sees a whole list, old or new.
    ReplacingSaveFile f(file);
    return f.open() && f.write(text) && f.commit();
}

} // namespace

QString shellFolderPath(ShellFolder folder) {
    const QString root = shellRoot();
    switch (folder) {
    case ShellFolder::Desktop:
        return root + QStringLiteral("/Desktop");
    case ShellFolder::CommonDesktop:
        return root + QStringLiteral("/Public/Desktop");
    case ShellFolder::StartMenu:
        return root + QStringLiteral("/StartMenu");
    case ShellFolder::Programs:
        return root + QStringLiteral("/StartMenu/Programs");
    case ShellFolder::CommonPrograms:
        return root + QStringLiteral("/Public/StartMenu/Programs");
    case ShellFolder::AppData:
        return root + QStringLiteral("/AppData/Roaming");
    case ShellFolder::LocalAppData:
        return root + QStringLiteral("/AppData/Local");
    case ShellFolder::QuickLaunch:
        // Where the installer puts it: below AppData.
        return shellFolderPath(ShellFolder::AppData) + QStringLiteral("/Microsoft/Internet Explorer/Quick Launch");
    case ShellFolder::Temp:
        return systemRoot() + QStringLiteral("/temp");
    case ShellFolder::ProgramFiles:
        return drivesFolder() + QStringLiteral("/C/Program Files");
    }
    return {};
}

QString shellFolder(ShellFolder folder) {
    const QString path = shellFolderPath(folder);
    return path.isEmpty() ? path : ensured(path);
}

QString driveRoot(QChar letter) {
    const QString dir = drivesFolder() + QLatin1Char('/') + letter.toUpper();
    // Only C is made. For another letter the path comes back whether or not the drive exists: 'd'
    // gives drives/D.
    if (letter.toUpper() == QLatin1Char('C'))
        QDir().mkpath(dir);
    return dir;
}

QStringList driveLetters() {
    // Makes C before the listing, so that it is among the letters.
    driveRoot(QLatin1Char('C'));
    QStringList letters;
    for (const QString &root : existingDriveRoots())
        letters << QFileInfo(root).fileName();
    return letters;
}

QStringList existingDriveRoots() {
    QStringList roots;
    const QString drives = drivesFolder();
    const QStringList names = QDir(drives).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        // Other folders here are no drives: "C" passes, "c" and "Data" do not.
        if (name.size() == 1 && name.at(0) >= QLatin1Char('A') && name.at(0) <= QLatin1Char('Z'))
            roots << drives + QLatin1Char('/') + name;
    }
    return roots;
}

qint64 diskFreeBytes(const QString &path) {
    QFileInfo info(path);
    QString existing = info.absoluteFilePath();
    // A path not yet created is measured at its nearest existing parent: with only /a there,
    // /a/b/c gives the free space at /a. The root is its own parent, which ends the walk.
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const QString parent = QFileInfo(existing).absolutePath();
        if (parent == existing)
            return -1;
        existing = parent;
    }
    const QStorageInfo storage(existing);
    if (!storage.isValid() || !storage.isReady())
        return -1;
    return storage.bytesAvailable();
}

bool invokePinVerb(const QString &linkPath, const QString &verb) {
    const QFileInfo link(linkPath);
    if (!link.isFile())
        return false;
    PinList list;
    bool pin;
    if (verb.compare(QLatin1String("TaskbarPin"), Qt::CaseInsensitive) == 0) {
        list = PinList::Taskbar;
        pin = true;
    } else if (verb.compare(QLatin1String("StartPin"), Qt::CaseInsensitive) == 0) {
        list = PinList::Start;
        pin = true;
    } else if (verb.compare(QLatin1String("TaskbarUnPin"), Qt::CaseInsensitive) == 0) {
        list = PinList::Taskbar;
        pin = false;
    } else if (verb.compare(QLatin1String("StartUnPin"), Qt::CaseInsensitive) == 0) {
        list = PinList::Start;
        pin = false;
    } else {
        return false;
    }
    // The pin lists are shared by every program of the machine: read-modify-write under a lock.
    NamedMutex guard(QStringLiteral("kx-shell-pins"));
    if (!guard.lock())
        return false;
    const QString file = pinFile(list);
    QStringList links = readPins(file);
    // Pins are compared as text, so the path is made absolute and cleaned first: /a/../b/x and
    // /b/x are one pin. Links are not resolved.
    const QString path = QDir::cleanPath(link.absoluteFilePath());
    // Equal means there is nothing to change: pin and listed returns true, unpin and not listed
    // returns false. Past this point the list does change.
    if (pin == links.contains(path))
        return pin; // pinning twice is fine; unpinning what is not pinned fails as on Windows
    if (pin)
        links << path;
    else
        links.removeAll(path);
    return writePins(file, links);
}

QStringList pinnedLinks(PinList list) {
    return readPins(pinFile(list));
}

bool openDocument(const QString &pathOrUrl) {
    // "open" on a program runs it, as the shell does on Windows.
    const QFileInfo file(pathOrUrl);
    if (file.isFile() && file.isExecutable())
        return startDetached(file.absoluteFilePath(), {}, file.absolutePath()) != 0;
    // AssumeLocalFile makes a bare name such as notes.txt a file in the current folder even when
    // it is missing, where the default would guess a web address.
    const QUrl url = QUrl::fromUserInput(pathOrUrl, QDir::currentPath(), QUrl::AssumeLocalFile);
    if (!url.isValid())
        return false;
    // QDesktopServices needs a GUI application. Without one xdg-open is started instead, and true
    // then means only that it started.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return QDesktopServices::openUrl(url);
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    return !opener.isEmpty() && startDetached(opener, {url.toString()}) != 0;
}

} // namespace win
