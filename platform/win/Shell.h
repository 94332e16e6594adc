#pragma once
#include <QString>
#include <QStringList>
#include <optional>

namespace win {

enum class ShellFolder {
    Desktop,
    CommonDesktop,
    Programs,
    CommonPrograms,
    StartMenu,
    AppData,
    LocalAppData,
    QuickLaunch,
    Temp,
    ProgramFiles
};

// Folders under <root>/shell/ (Temp: <root>/temp), created on demand.
QString shellFolder(ShellFolder folder);
// The same path, nothing created: for checks that must leave the machine as it was.
QString shellFolderPath(ShellFolder folder);
// Drive roots under <root>/drives/<letter>; C always exists.
QString driveRoot(QChar letter);
QStringList driveLetters();
// The roots of the drives there are, nothing created.
QStringList existingDriveRoots();
// Free bytes on the file system holding path; -1 when unknown.
qint64 diskFreeBytes(const QString &path);

// A shell link, stored as a freedesktop desktop entry at the path the caller names.
struct ShellLink {
    QString target;
    QString arguments;
    QString workingDir;
    QString iconPath;
    QString description;
};
bool writeShellLink(const QString &linkPath, const ShellLink &link);
std::optional<ShellLink> readShellLink(const QString &linkPath);

// Pin verbs: "TaskbarPin", "StartPin", "TaskbarUnPin", "StartUnPin". Recorded under the root.
bool invokePinVerb(const QString &linkPath, const QString &verb);
enum class PinList { Taskbar, Start };
QStringList pinnedLinks(PinList list);

// Opens a document or URL with the desktop's handler.
bool openDocument(const QString &pathOrUrl);

} // namespace win
