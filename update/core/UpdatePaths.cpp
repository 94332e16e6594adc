/*
 * Builds the paths of one update from the program folder and two checked names.
 */
#include "UpdatePaths.h"

#include "PathPart.h"

#include <win/Shell.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

// cleanPath drops a trailing slash; with one left, ParentOfExeFolder would answer the folder
// itself instead of its parent.
UpdatePaths::UpdatePaths(const QString &exeFolder, const QString &tempFolder)
    : m_exeFolder(QDir::cleanPath(exeFolder.isEmpty() ? QCoreApplication::applicationDirPath() : exeFolder)),
      m_tempFolder(tempFolder.isEmpty() ? win::shellFolder(win::ShellFolder::Temp) : tempFolder) {}

bool UpdatePaths::SetUpdatePaths(const QString &versionFolderName, const QString &packageName) {
    // Both names are checked before the first assignment, so a refusal leaves the earlier paths
    // whole.
    if (!PathPart::isValidFileName(versionFolderName.toUtf8()) || !PathPart::isValidFileName(packageName.toUtf8()))
        return false;
    m_packageName = packageName;
    m_downloadPath = m_exeFolder + QLatin1Char('/') + packageName;
    // Ends in a slash, so the package name is appended directly.
    m_versionFolder = m_exeFolder + QLatin1Char('/') + versionFolderName + QLatin1Char('/');
    m_packagePath = m_versionFolder + packageName;
    return true;
}

QString UpdatePaths::ParentOfExeFolder() const {
    return QFileInfo(m_exeFolder).path();
}
