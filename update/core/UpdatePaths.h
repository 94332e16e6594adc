#pragma once
#include <QString>

// The paths of one update. Empty until SetUpdatePaths has been given the offered version's
// folder name and the package name.
class UpdatePaths {
public:
    // exeFolder: the folder of Update's executable (default: the running program's).
    // tempFolder: where private run folders are made (default: the system's Temp folder).
    explicit UpdatePaths(const QString &exeFolder = {}, const QString &tempFolder = {});

    // Both names must be plain file names; otherwise nothing changes and the answer is false.
    bool SetUpdatePaths(const QString &versionFolderName, const QString &packageName);

    QString GetPackageName() const { return m_packageName; }
    QString GetExeFolder() const { return m_exeFolder; }
    QString GetDownloadPath() const { return m_downloadPath; }   // <exe>/<package>
    QString GetPackagePath() const { return m_packagePath; }     // <exe>/V<version>/<package>
    QString GetVersionFolder() const { return m_versionFolder; } // <exe>/V<version>/
    QString GetTempFolder() const { return m_tempFolder; }
    QString ParentOfExeFolder() const;

private:
    QString m_exeFolder;
    QString m_tempFolder;
    QString m_packageName;
    QString m_downloadPath;
    QString m_packagePath;
    QString m_versionFolder;
};
